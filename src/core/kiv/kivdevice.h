#pragma once
// Kiv sweeper enumerations and the device-wide state that identification sets. The state is an
// explicit object owned by the sweeper program and passed to what needs it (no globals), so
// tests can run in any order and in parallel.

#include <cstdint>

namespace rf {

// Detector mode of a sweep; the ordinal of the first three is the detector number of "m".
enum TKivMode : uint8_t { mdNarrow, mdNarrowHiZ, mdWide, mdVNA };
// VFO output mode.
enum TVFOMode : uint8_t { vmOff, vmFixed, vmOffsetInc, vmOffsetDec };
// AF generator waveform; the ordinal is sent with "t".
enum TWaveForm : uint8_t { wfSin, wfTriangle, wfSquare, wfHalfSquare };

struct TKivDevice {
  uint8_t KivModel = 0;              // 0 Morv/unknown, 1 Quen, 2 Xalt, 3 2.x/3.x, 4 Twib
  int32_t MaxFundFreq = 148999999;   // Hz, highest fundamental of the synthesiser
  int32_t MaxSweepFreq = 446999997;  // Hz, 3 x MaxFundFreq (third harmonic)
  int32_t CalPoints = 450;           // 1 MHz entries of the detector calibration tables
  bool HasVNA = false;               // VNA head present (3.x firmware reporting "VNA")
  // VNA-mode limits in hertz; the highest becomes the device's highest fundamental frequency
  // once identified. The calibration wizard takes them in kHz (divide by 1000).
  int32_t VNAMinFreqHz = 1000000;
  int32_t VNAMaxFreqHz = 200000000;
};

} // namespace rf
