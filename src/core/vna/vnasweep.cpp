#include "vna/vnasweep.h"

#include <vector>

#include "base/errors.h"

namespace rf {

void VNAImpedanceSweep(ILineLink& link, const TCancel& cancel, const TVNAState& state,
                       const TVNACalibrationData& calibration, const TVNASweepPlan& plan,
                       const TVNAImpedanceSink& sink) {
  if (plan.Count <= 0)
    throw Error("Invalid count value");
  cancel.Check();
  std::vector<TVNAData> readings;
  try {
    VNASetFreq(link, plan.StartHz);
    VNASweep(
        link, state, plan.StepHz, plan.Count,
        [&](int i, const TVNAData& reading) {
          // The per-line trap of VNASweep skips ordinary errors; an abort must end the sweep.
          if (cancel.Requested())
            throw AbortError();
          const int32_t f = static_cast<int32_t>(plan.PointFreq(i));
          const TRectComplex z = calibration.Cvt(f, reading);
          if (sink)
            sink(i, f, z);
        },
        readings);
  } catch (const AbortError&) {
    // The device is still sending the rest of the sweep: let it finish before "o".
    link.Drain(kVNADrainQuietMs);
    VNAStop(link);
    throw;
  }
  VNAStop(link);
}

} // namespace rf
