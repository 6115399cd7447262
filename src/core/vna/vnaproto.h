#pragma once
// The VNA's text protocol as typed operations over a line link: start frequency, sweeps of N
// points, single readings, identification, stop, and the two crystal-reference commands.
// Readings come back raw (device scale); the calibration turns them into impedances.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/linelink.h"
#include "vna/cplxmath.h"

namespace rf {

// One raw reading: the device's four integers as doubles, unscaled.
struct TVNAData {
  TRectComplex V; // voltage: first and second number of the reply
  TRectComplex I; // current: third and fourth number

  friend bool operator==(const TVNAData &, const TVNAData &) = default;
};

// Per-program VNA state, set when a device is identified.
struct TVNAState {
  bool UseQSweep = false;      // sweep letter "q" when true, "r" when false
  int32_t VNAMinFreq = 1000;   // kHz, lowest frequency the calibration wizard accepts
  int32_t VNAMaxFreq = 200000; // kHz, highest frequency the calibration wizard accepts
};

// Ohmfinch's rule: devices whose identification lacks "OHMFS" take the "q" sweep.
bool UseQSweepFor(std::string_view identification);

// Decodes a reply line: exactly four fields separated by single spaces, each a decimal
// integer (an unconvertible field reads 0); any other field count gives an all-zero reading.
TVNAData DecodeVNAReply(std::string_view line);

// Called once per stored reading, in index order.
using TVNAPointHandler = std::function<void(int index, const TVNAData &data)>;

void VNACrystalOutput(ILineLink &link);            // "c"
void VNASetCrystal(ILineLink &link, int32_t Freq); // "x <Hz>"
void VNAStop(ILineLink &link);                     // "o"
void VNASetFreq(ILineLink &link, int32_t Freq);    // "f <Hz>": start of the next sweep

// "r|q <step> <count>": Data gets Count readings, reading k taken at start + k * Step.
// Throws "Invalid count value" for Count <= 0 before sending anything. A reading whose line
// times out or fails to convert, or whose OnPoint throws, stays zero and the sweep goes on;
// a failed port or a user abort (IsFatalLinkError) ends the sweep at once and propagates,
// leaving the readings taken so far in Data.
void VNASweep(ILineLink &link, const TVNAState &state, int32_t Step, int32_t Count,
              const TVNAPointHandler &OnPoint, std::vector<TVNAData> &Data);

// "g <Hz>": one reading. Time-outs reach the caller.
TVNAData VNAGetPoint(ILineLink &link, int32_t Freq);

// "w": the identification line. Time-outs reach the caller.
std::string VNAGetVersion(ILineLink &link);

} // namespace rf
