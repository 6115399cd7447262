#pragma once
// Replaying a raw recording: a simulator that answers sweeps and single readings with the
// replies a real device once sent, so that a user's problem can be reproduced without the
// user's hardware. Every other command (identification, limits, switches) goes to the model
// the recording was made with.
//
// The raw file is text: one line per point, the frequency in hertz, then the reply's numbers
// as the device sent them, space-separated; "#" starts a comment line. A frequency recorded
// more than once (two passes of a sweep) answers its replies in recorded order, the last one
// again after that. A frequency the recording does not hold gets no reply, as the device
// answers a request it cannot serve.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/instrument.h"

namespace rf::sim {

struct RawRecording {
  std::map<int64_t, std::vector<std::string>> replies; // by frequency, in recorded order
};

// Reads a raw file. Throws rf::Error naming the file and line for a line that is not a
// frequency followed by at least one number, and when the file cannot be read.
RawRecording LoadRawRecording(const std::string& path);

class ReplayInstrument final : public Instrument {
public:
  // `model` answers everything but the readings. The sweeps "r" and "q" start at the frequency
  // of the last "f", the AF sweep "l" at that of the last "s"; "g" reads one frequency.
  ReplayInstrument(std::unique_ptr<Instrument> model, RawRecording recording);

  void Execute(std::string_view command, const Emit& emit) override;
  std::string Identification() const override { return model_->Identification(); }
  std::string Status() const override { return "replay; " + model_->Status(); }

private:
  bool Reply(int64_t freqHz, const Emit& emit);

  std::unique_ptr<Instrument> model_;
  RawRecording recording_;
  std::map<int64_t, size_t> used_; // replies handed out per frequency
  int64_t rfStartHz_ = 0;          // "f"
  int64_t afStartHz_ = 0;          // "s"
};

} // namespace rf::sim
