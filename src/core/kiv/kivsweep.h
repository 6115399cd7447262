#pragma once
// The Kiv sweeper's command sequences, written once for the single sweeps, Details and the
// repeat mode: outputs preparation, detector choice, the level sweep (with the |Z| pass on
// editions with the bridge), and outputs off. They run on whatever thread calls them (the
// device's worker thread in the program) and report every point to a sink. The cancel flag
// ends them between two commands, in the settling pause and per line; pass a
// TCancellableLink over the same flag so that a line wait ends at once as well.

#include <cstdint>
#include <functional>

#include "kiv/kivcal.h"
#include "kiv/kivcaps.h"
#include "kiv/kivdevice.h"
#include "serial/cancel.h"
#include "serial/linelink.h"

namespace rf {

// Count readings from StartHz, StepHz apart.
struct TKivSweepPlan {
  int32_t StartHz = 0;
  int32_t StepHz = 0;
  int32_t Count = 0;

  int32_t PointFreq(int i) const { return static_cast<int32_t>(int64_t{StartHz} + int64_t{i} * StepHz); }
};

// The plan of a single sweep or Details over start..stop with `points` intervals: the step is
// the span over the points to the nearest hertz (halves to even); below 1 Hz the step is 1
// and every hertz of the span is read.
TKivSweepPlan KivSweepPlan(int32_t startHz, int32_t stopHz, int32_t points);
// The plan of a repeat round: the same step without the lower limit (a step of 0 repeats one
// frequency), `points` + 1 readings.
TKivSweepPlan KivRepeatPlan(int32_t startHz, int32_t stopHz, int32_t points);

// The VFO command before every sweep: the VFO as the generator window set it, else off.
void KivPrepareOutputs(ILineLink& link, bool vfoOn, TVFOMode vfoMode, int32_t vfoFreqHz);

// Detector choice: "m<mode>", then "n" with 0 for the wide detector (it follows the output),
// else the detector frequency. Nothing for the VNA mode.
void KivSelectDetector(ILineLink& link, TKivMode mode, int32_t detFreqHz);

// What a level sweep measures.
struct TKivLevelSweep {
  TKivMode Mode = mdNarrow;
  int32_t DetFreqHz = 0;     // for "n"; 0 follows the output
  bool AF = false;           // from the AF generator ("s", "l") instead of the RF output
  bool Attenuator = false;   // "a1" on editions with the attenuator
  bool ZPass = false;        // a second pass through the |Z| bridge
  bool AbsoluteWide = false; // wide RF readings in dBm (the V meter reference), not relative
  bool SwitchOff = false;    // outputs off at the end and after an abort (not for Details)
  TVFOMode VFOMode = vmFixed; // with SwitchOff: a VFO not in fixed mode is switched off too
};

// Points of a sweep: the index, its frequency and the value (dB, or ohms for the |Z| pass).
using TKivPointSink = std::function<void(int index, int32_t freqHz, double value)>;

// Level sweep: detector, attenuator and "z0" where the device has them, the start frequency
// ("s 0" then "s <start>" for AF, else "f <start>"), "l"/"r" with a level per line to
// `levelSink`. With ZPass: "f <start>", "z1", a 50 ms settling pause, "r" again with |Z| per
// line to `zSink` (0 where the conversion fails), and "z0" whether the pass ended or failed.
// With SwitchOff the outputs go off at the end (KivOutputsOff). A line that times out or whose
// sink throws is skipped. On an abort the rest of the sweep is read out (Drain) and, with
// SwitchOff, the outputs go off before the AbortError goes on; a port failure goes on at once.
void KivLevelSweep(ILineLink& link, const TCancel& cancel, const TKivDevice& dev,
                   const TKivCaps& caps, const TCalibrationData& calibration,
                   const TKivLevelSweep& sweep, const TKivSweepPlan& plan,
                   const TKivPointSink& levelSink, const TKivPointSink& zSink = {});

// Outputs off after a sweep: "s 0" when the AF generator drives the wide detector (editions
// with one), else "f 0"; "v 0" when the VFO is not in fixed mode.
void KivOutputsOff(ILineLink& link, const TKivCaps& caps, TKivMode mode, TVFOMode vfoMode);

// How long the device must have been quiet before the next command after an abort.
inline constexpr int kKivDrainQuietMs = 150;
// Settling time of the |Z| bridge after "z1".
inline constexpr int kKivZSettleMs = 50;

} // namespace rf
