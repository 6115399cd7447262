/*
 * Builds the VNA's short text commands and sends them over an ILineLink, then reads replies back
 * as lines. The query calls (sweep, single point, version) first clear the link's buffers so a
 * stale line cannot be taken for the reply, then send, then read; the frequency, crystal and stop
 * calls only send. Each reply is decoded into a raw four-number reading.
 */
#include "vna/vnaproto.h"

#include <exception>

#include "base/errors.h"
#include "text/numtext.h"

namespace rf {

namespace {

// A field that does not parse gives 0.0 instead of throwing, so one garbled number does not lose
// the rest of the reading.
double FieldValue(const std::string &field) {
  int32_t v = 0;
  return text::TryStrToInt(field, v) ? v : 0.0;
}

} // namespace

bool UseQSweepFor(std::string_view identification) {
  return identification.find("OHMFS") == std::string_view::npos;
}

TVNAData DecodeVNAReply(std::string_view line) {
  const std::vector<std::string> f = text::Split(line, ' ');
  if (f.size() != 4)
    return {};
  return {{FieldValue(f[0]), FieldValue(f[1])}, {FieldValue(f[2]), FieldValue(f[3])}};
}

void VNACrystalOutput(ILineLink &link) {
  link.SendCommand("c");
}

void VNASetCrystal(ILineLink &link, int32_t Freq) {
  link.SendCommand("x " + text::IntToStr(Freq));
}

void VNAStop(ILineLink &link) {
  link.SendCommand("o");
}

void VNASetFreq(ILineLink &link, int32_t Freq) {
  link.SendCommand("f " + text::IntToStr(Freq));
}

void VNASweep(ILineLink &link, const TVNAState &state, int32_t Step, int32_t Count,
              const TVNAPointHandler &OnPoint, std::vector<TVNAData> &Data) {
  if (Count <= 0)
    throw Error("Invalid count value");
  Data.assign(static_cast<size_t>(Count), TVNAData{}); // before sending: may not fit in memory
  link.ClearBuffers();
  link.SendCommand(std::string(state.UseQSweep ? "q " : "r ") + text::IntToStr(Step) + " " +
                   text::IntToStr(Count));
  // Exactly Count lines are read, in order; a non-fatal exception is swallowed and the loop moves
  // on to index k + 1.
  for (int k = 0; k < Count; ++k) {
    // One bad line must not cost the whole sweep; a dead port or an abort must end it.
    try {
      Data[k] = DecodeVNAReply(link.GetLine());
      if (OnPoint)
        OnPoint(k, Data[k]);
    } catch (const std::exception &e) {
      if (IsFatalLinkError(e))
        throw;
    }
  }
}

TVNAData VNAGetPoint(ILineLink &link, int32_t Freq) {
  link.ClearBuffers();
  link.SendCommand("g " + text::IntToStr(Freq));
  return DecodeVNAReply(link.GetLine());
}

std::string VNAGetVersion(ILineLink &link) {
  link.ClearBuffers();
  link.SendCommand("w");
  return link.GetLine();
}

} // namespace rf
