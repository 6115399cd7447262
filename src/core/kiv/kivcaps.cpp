/*
 * Derives capability flags from the model code and the VNA head. Models 1 and 4 are basic, without
 * wide detector, voltmeter or VFO output. Model 2 adds attenuator and |Z| bridge; model 3 adds the
 * AF generator.
 */
#include "kiv/kivcaps.h"

namespace rf {

TKivCaps KivCapsOf(const TKivDevice& dev) {
  const int m = dev.KivModel;
  // Editions 1 and 4 carry only the narrow 50 ohm detector.
  const bool basic = m == 1 || m == 4;
  TKivCaps c;
  c.Attenuator = m == 2;
  c.ZBridge = m == 2;
  c.AFGenerator = m == 3;
  c.WideLogTable = m == 3;
  c.WideDetector = !basic;
  c.VNAHead = dev.HasVNA;
  c.VMeter = !basic;
  c.VFOOutput = !basic;
  c.LinearDetector = m == 4;
  c.CalPages.NarrowHiZ = m == 0 || m == 2;
  c.CalPages.HiZWithNarrow = m == 3;
  c.CalPages.Wide = !basic;
  c.CalPages.VMeter = !basic;
  c.CalPages.ZCorrection = m == 2;
  c.CalPages.Slope = m != 4;
  return c;
}

} // namespace rf
