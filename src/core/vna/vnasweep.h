#pragma once
// The impedance sweep as one command sequence, shared by both programs' windows, the repeat
// mode and the command-line tools: start frequency, the "r"/"q" sweep, each reading corrected
// by the calibration and handed to a sink, and the generator switched off at the end. Runs on
// whatever thread calls it (the device's worker thread in the programs); the cancel flag ends
// it between two commands or, through a TCancellableLink, in the middle of a line wait.

#include <cstdint>
#include <functional>

#include "serial/cancel.h"
#include "serial/linelink.h"
#include "vna/cplxmath.h"
#include "vna/vnacal.h"
#include "vna/vnaproto.h"

namespace rf {

// A sweep plan: Count readings from StartHz, StepHz apart.
struct TVNASweepPlan {
  int32_t StartHz = 0;
  int32_t StepHz = 0;
  int32_t Count = 0;

  int64_t PointFreq(int i) const { return int64_t{StartHz} + int64_t{i} * StepHz; }
};

// Called once per reading, in index order, with the point's frequency and the corrected
// impedance. A sink that throws loses only its point (the sweep goes on), as for a bad line.
using TVNAImpedanceSink = std::function<void(int index, int32_t freqHz, const TRectComplex& z)>;

// How long the device must have been quiet before the next command after an abort.
inline constexpr int kVNADrainQuietMs = 300;

// "f <start>", "r|q <step> <count>", the readings, then "o". On an abort (the cancel flag or
// AbortError from the link) the rest of the sweep is read out (Drain) and "o" is sent before
// the AbortError goes on; on a port failure the error goes on at once (nothing more can be
// sent). Throws "Invalid count value" for Count <= 0 before anything is sent. Points handed
// to the sink before a failure stay with the caller.
void VNAImpedanceSweep(ILineLink& link, const TCancel& cancel, const TVNAState& state,
                       const TVNACalibrationData& calibration, const TVNASweepPlan& plan,
                       const TVNAImpedanceSink& sink);

} // namespace rf
