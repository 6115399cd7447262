// The simulators' control lines ("dut ...", "next") and command lines, mixed: a bad control
// line fails with a message and changes nothing; no command crashes or hangs the model, and
// no reply line carries a line end of its own (it would split into two lines on the wire).

#include "base/errors.h"
#include "fuzzutil.h"
#include "sim/kivmodel.h"
#include "sim/vnamodel.h"
#include "text/numtext.h"

using namespace rf;

namespace {

// A sweep can ask for millions of points; this many reply lines per command are enough.
constexpr int kMaxReplyLines = 300;

void Drive(sim::Instrument& inst, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const std::string before = inst.DutDescription();
    try {
      inst.Control(line);
    } catch (const Error&) {
      FUZZ_CHECK(inst.DutDescription() == before);
    }
    int count = 0;
    try {
      inst.Execute(line, [&](const std::string& reply) {
        FUZZ_CHECK(reply.find_first_of("\r\n") == std::string::npos);
        return ++count < kMaxReplyLines;
      });
    } catch (const Error&) {
      // The server turns a model failure into a missing reply; it must not be anything else.
    }
    (void)inst.Status();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048)
    return 0; // longer inputs add nothing but time
  const std::vector<std::string> lines =
      text::Split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
  const sim::KivEdition* ed = sim::FindKivEdition((size > 0 && data[0] & 1) ? "v3-vna" : "twib");
  FUZZ_CHECK(ed != nullptr);
  sim::KivInstrument kiv(*ed, 7, sim::ParseDut("through", 7), "", 25003600);
  Drive(kiv, lines);
  sim::VnaInstrument vna(true, 7, sim::ParseDut("load", 7), "", 25003600);
  Drive(vna, lines);
  return 0;
}
