/*
 * Plans Kiv sweeps and runs their command sequences on an ILineLink: detector choice, start
 * frequency, an RF or AF sweep whose reply lines are parsed and converted through the calibration
 * data, an optional |Z| pass, and outputs off. KivLevelSweep calls the other steps in that order.
 * The levels vector is the only state passed from the first pass to ZPass, indexed by the same
 * plan. The cancel flag is checked between commands and in every line handler. An AbortError is
 * caught only at the top, to drain the link and switch off before it is rethrown.
 */
#include "kiv/kivsweep.h"

#include <exception>
#include <vector>

#include "base/errors.h"
#include "kiv/kivproto.h"
#include "text/numtext.h"

namespace rf {

namespace {

int32_t RoundStep(int32_t startHz, int32_t stopHz, int32_t points) {
  // The span is taken in 64 bits so that stop minus start cannot overflow int32, e.g. 0..25 Hz
  // over 10 points is 2.5, rounded half-even to a step of 2.
  return static_cast<int32_t>(text::RoundHalfEven(double(int64_t(stopHz) - startHz) / points));
}

// A per-line handler that ends the sweep once the cancel flag is set: the per-line trap of the
// sweep skips ordinary errors but lets an abort through.
void CheckLine(const TCancel& cancel) {
  if (cancel.Requested())
    throw AbortError();
}

void SetStart(ILineLink& link, bool af, int32_t startHz) {
  if (af) {
    // The AF generator gets "s 0" before its start frequency, the order the level sweep is
    // documented to send.
    KivSetAFFreq(link, 0);
    KivSetAFFreq(link, startHz);
  } else {
    KivSetFreq(link, startHz);
  }
}

// The |Z| pass: the bridge switched in, a settling pause, the same sweep again; each reading
// together with the level of the first pass gives |Z|. "z0" follows also when it fails.
void ZPass(ILineLink& link, const TCancel& cancel, const TKivDevice& dev,
           const TCalibrationData& cal, TKivMode mode, const TKivSweepPlan& plan,
           const std::vector<double>& levels, const TKivPointSink& zSink) {
  KivSetFreq(link, plan.StartHz);
  KivSetZMeasure(link, true);
  try {
    cancel.SleepFor(kKivZSettleMs);
    cancel.Check();
    // The |Z| pass reuses the plan of the first pass, so index i finds its level in levels[i].
    KivSweepRF(link, plan.StepHz, plan.Count, [&](int i, const std::string& line) {
      CheckLine(cancel);
      const int32_t f = plan.PointFreq(i);
      double value = 0;
      try {
        const double d = cal.Cvt(mode, f, KivParseReading(dev, line), dev);
        value = cal.CalcZ(f, levels[size_t(i)], d, dev);
      } catch (const std::exception&) {
        // A failed conversion still reports the point, as 0, so zSink sees every index that
        // arrived.
        value = 0;
      }
      if (zSink)
        zSink(i, f, value);
    });
  } catch (...) {
    // "z0" is sent on every exit, here before any error, including an abort, goes on.
    KivSetZMeasure(link, false);
    throw;
  }
  KivSetZMeasure(link, false);
}

} // namespace

TKivSweepPlan KivSweepPlan(int32_t startHz, int32_t stopHz, int32_t points) {
  TKivSweepPlan p;
  p.StartHz = startHz;
  int64_t intervals = points;
  int64_t step = RoundStep(startHz, stopHz, points);
  // E.g. 1000..1005 Hz with 10 points gives a step of 0.5, rounded to 0: the step becomes 1 and
  // intervals 5, so 6 readings cover 1000 to 1005.
  if (step < 1) {
    step = 1;
    intervals = int64_t(stopHz) - startHz;
  }
  p.StepHz = static_cast<int32_t>(step);
  p.Count = static_cast<int32_t>(intervals + 1);
  return p;
}

TKivSweepPlan KivRepeatPlan(int32_t startHz, int32_t stopHz, int32_t points) {
  // Unlike KivSweepPlan there is no 1 Hz floor, and the count is always points + 1.
  return {startHz, RoundStep(startHz, stopHz, points), points + 1};
}

void KivPrepareOutputs(ILineLink& link, bool vfoOn, TVFOMode vfoMode, int32_t vfoFreqHz) {
  if (vfoOn)
    KivSetVFO(link, vfoMode, vfoFreqHz);
  else
    KivSetVFO(link, vmOff, 0);
}

void KivSelectDetector(ILineLink& link, TKivMode mode, int32_t detFreqHz) {
  if (mode == mdVNA)
    return;
  KivSetDetector(link, mode);
  // The wide detector gets 0 so that it follows the output frequency.
  KivSetDetFreq(link, mode == mdWide ? 0 : detFreqHz);
}

void KivOutputsOff(ILineLink& link, const TKivCaps& caps, TKivMode mode, TVFOMode vfoMode) {
  if (caps.AFGenerator && mode == mdWide)
    KivSetAFFreq(link, 0);
  else
    KivSetFreq(link, 0);
  if (vfoMode != vmFixed)
    KivSetVFO(link, vmOff, 0);
}

void KivLevelSweep(ILineLink& link, const TCancel& cancel, const TKivDevice& dev,
                   const TKivCaps& caps, const TCalibrationData& cal, const TKivLevelSweep& s,
                   const TKivSweepPlan& plan, const TKivPointSink& levelSink,
                   const TKivPointSink& zSink) {
  if (plan.Count <= 0)
    throw Error("Invalid count value");
  const bool zPass = s.ZPass && caps.ZBridge;
  // The levels vector stays empty without a |Z| pass, and only then is it left unwritten.
  std::vector<double> levels(zPass ? size_t(plan.Count) : 0, 0.0);
  try {
    cancel.Check();
    KivSelectDetector(link, s.Mode, s.DetFreqHz);
    if (caps.Attenuator || caps.ZBridge) {
      KivSetAttenuator(link, s.Attenuator);
      KivSetZMeasure(link, false);
    }
    cancel.Check();
    SetStart(link, s.AF, plan.StartHz);
    cancel.Check();
    auto onLine = [&](int i, const std::string& line) {
      CheckLine(cancel);
      const int32_t f = plan.PointFreq(i);
      const int32_t raw = KivParseReading(dev, line);
      // The V meter reference is used only for wide RF readings; AF and other modes go through
      // Cvt.
      const double v = s.AbsoluteWide && s.Mode == mdWide && !s.AF
                           ? cal.CvtVMeter(raw)
                           : cal.Cvt(s.Mode, f, raw, dev);
      if (zPass)
        levels[size_t(i)] = v;
      if (levelSink)
        levelSink(i, f, v);
    };
    if (s.AF)
      KivSweepAF(link, plan.StepHz, plan.Count, onLine);
    else
      KivSweepRF(link, plan.StepHz, plan.Count, onLine);
    cancel.Check();
    if (zPass)
      ZPass(link, cancel, dev, cal, s.Mode, plan, levels, zSink);
    if (s.SwitchOff)
      KivOutputsOff(link, caps, s.Mode, s.VFOMode);
  } catch (const AbortError&) {
    // The device may still be sending the rest of the sweep: let it finish, then switch off.
    link.Drain(kKivDrainQuietMs);
    if (s.SwitchOff)
      KivOutputsOff(link, caps, s.Mode, s.VFOMode);
    throw;
  }
}

} // namespace rf
