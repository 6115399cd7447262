#pragma once
// What a Kiv sweeper can do, derived once at identification from its model code and VNA head.
// Windows and sweep sequences ask this record, never the model number, so a new edition is
// described in one place.

#include "kiv/kivdevice.h"

namespace rf {

// Which pages the detector calibration window offers for the device.
struct TKivCalPages {
  bool Narrow = true;         // narrow 50 ohm tables (every edition)
  bool NarrowHiZ = false;     // a page of its own for the high-impedance narrow detector
  bool HiZWithNarrow = false; // the narrow step also fills the high-impedance tables
  bool Wide = false;          // wide detector tables
  bool VMeter = false;        // absolute level reference of the wide detector
  bool ZCorrection = false;   // |Z| bridge correction table
  bool Slope = false;         // detector slope in two steps

  bool operator==(const TKivCalPages&) const = default;
};

struct TKivCaps {
  bool Attenuator = false;      // switchable 20 dB attenuator ("a")
  bool ZBridge = false;         // |Z| bridge in the narrow path ("z")
  bool AFGenerator = false;     // AF generator and AF sweep ("s", "l")
  bool WideLogTable = false;    // wide detector table on a logarithmic grid from 10 Hz
  bool WideDetector = false;    // wide and narrow high-impedance detectors
  bool VNAHead = false;         // VNA head, impedance sweeps through the VNA command set
  bool VMeter = false;          // the wide detector as an RF voltmeter
  bool VFOOutput = false;       // the VFO output of the generator window
  bool LinearDetector = false;  // readings are amplitudes (square root rule), not log counts
  TKivCalPages CalPages;

  bool operator==(const TKivCaps&) const = default;
};

// The record of an identified device.
TKivCaps KivCapsOf(const TKivDevice& dev);

} // namespace rf
