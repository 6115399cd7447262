/*
 * Loads a raw recording into reply lists keyed by frequency, and wraps a model instrument so that
 * sweeps and single readings are answered from those lists while every other command reaches the
 * model. Execute notes the sweep starts from "f" and "s", turns "r", "q" and "l" into one Reply
 * per point and "g" into one Reply. Reply hands out each frequency's lines in order, counting them
 * in used_.
 */
#include "sim/replay.h"

#include <fstream>

#include "base/errors.h"
#include "sim/dut.h"

namespace rf::sim {

RawRecording LoadRawRecording(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw Error("Cannot read the recording \"" + path + "\"");
  RawRecording rec;
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const auto t = Tokens(line);
    if (t.empty() || t[0].starts_with("#"))
      continue;
    int64_t freq = 0, number = 0;
    bool ok = t.size() >= 2 && ParseInt(t[0], freq) && freq >= 0;
    for (size_t k = 1; ok && k < t.size(); ++k) {
      // Readings are integers, or decimal numbers on the amplitude-detector edition.
      const std::string_view v = t[k];
      ok = ParseInt(v, number) || v.find_first_not_of("-+.0123456789eE") == std::string::npos;
    }
    if (!ok)
      throw Error(path + ":" + std::to_string(lineNo) +
                  ": expected a frequency in Hz and the reply's numbers");
    // The reply is the rest of the line after the frequency token, with its own spacing kept;
    // "1000 512 498" stores "512 498" under 1000.
    const auto first = line.find_first_not_of(" \t", line.find(t[0]) + t[0].size());
    rec.replies[freq].push_back(line.substr(first));
  }
  if (rec.replies.empty())
    throw Error(path + ": the recording holds no readings");
  return rec;
}

ReplayInstrument::ReplayInstrument(std::unique_ptr<Instrument> model, RawRecording recording)
    : Instrument(1, ParseDut("through", 1)), model_(std::move(model)),
      recording_(std::move(recording)) {}

bool ReplayInstrument::Reply(int64_t freqHz, const Emit& emit) {
  const auto it = recording_.replies.find(freqHz);
  if (it == recording_.replies.end())
    return true; // nothing recorded there: no reply, as for a request the device cannot serve
  size_t& n = used_[freqHz];
  // The index stops at the last reply: with two replies, the third and later requests get the
  // second again.
  const std::string& line = it->second[std::min(n, it->second.size() - 1)];
  ++n;
  return emit(line);
}

void ReplayInstrument::Execute(std::string_view command, const Emit& emit) {
  const auto t = Tokens(command);
  int64_t a = 0, b = 0;
  // The start is only noted here; the command still falls through to the model at the end.
  if (t.size() == 2 && (t[0] == "f" || t[0] == "s") && ParseInt(t[1], a)) {
    (t[0] == "f" ? rfStartHz_ : afStartHz_) = a;
  } else if (t.size() == 3 && (t[0] == "r" || t[0] == "q" || t[0] == "l") &&
             ParseInt(t[1], a) && ParseInt(t[2], b)) {
    const int64_t start = t[0] == "l" ? afStartHz_ : rfStartHz_;
    // a is the step and b the count: after "f 1000000", "r 1000 3" asks for 1000000, 1001000 and
    // 1002000.
    for (int64_t k = 0; k < b; ++k)
      if (!Reply(start + k * a, emit))
        return;
    return;
  } else if (t.size() == 2 && t[0] == "g" && ParseInt(t[1], a)) {
    Reply(a, emit);
    return;
  }
  model_->Execute(command, emit);
}

} // namespace rf::sim
