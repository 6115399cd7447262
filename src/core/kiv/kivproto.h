#pragma once
// Kiv sweeper command set: one function per device command, the two ways of reading sweep
// replies, device identification and the rule that turns a reply line into a raw reading.
// Everything talks through ILineLink, so the same code runs on the serial port, on the
// simulators and against the scripted fake of the unit tests. Frequencies are whole hertz.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/kivdevice.h"
#include "serial/linelink.h"

namespace rf {

// Per-line handler of the callback sweeps: index 0..count-1 and the reply line.
using KivLineCallback = std::function<void(int index, const std::string& line)>;

// ---- Commands without a reply ---------------------------------------------------------------

void KivXTalOutput(ILineLink& link);                      // "c": reference out for a counter
void KivSetXTal(ILineLink& link, int32_t freqHz);         // "x <n>": measured reference
void KivOff(ILineLink& link);                             // "o": generator off, ends "c"
void KivSetDetector(ILineLink& link, int detector);       // "m<n>": 0 narrow, 1 HiZ, 2 wide
void KivSetAttenuator(ILineLink& link, bool on);          // "a1" / "a0" (Xalt)
void KivSetZMeasure(ILineLink& link, bool on);            // "z1" / "z0" (Xalt)
void KivSetDetFreq(ILineLink& link, int32_t freqHz);      // "n <n>": 0 = follow the output
void KivSetFreq(ILineLink& link, int32_t freqHz);         // "f <n>": 0 = off; start of "r"
void KivSetAFFreq(ILineLink& link, int32_t freqHz);       // "s <n>": 0 = off; start of "l"
void KivSetWaveform(ILineLink& link, TWaveForm waveform); // "t <ordinal>"
// "v 0" when off; "v 2 -<n>" for an offset below the main output; else "v <mode> <n>".
void KivSetVFO(ILineLink& link, TVFOMode mode, int32_t freqHz);

// ---- Sweeps ---------------------------------------------------------------------------------
// "r <step> <count>" from the frequency last set with "f"; "l <step> <count>" from the one set
// with "s". A count of 0 or less throws Error("Invalid count value") before anything is sent.

// Array form: exactly count lines in the order received; any error ends the command.
std::vector<std::string> KivReadRF(ILineLink& link, int32_t stepHz, int32_t count);
std::vector<std::string> KivReadAF(ILineLink& link, int32_t stepHz, int32_t count);

// Callback form: one callback per line received. A line that times out, or whose callback
// throws, is skipped and the sweep goes on with the next index; a failed port or a user abort
// (IsFatalLinkError) ends the sweep at once and is rethrown, so an unplugged device does not
// cost count x 5 s.
void KivSweepRF(ILineLink& link, int32_t stepHz, int32_t count, const KivLineCallback& onLine);
void KivSweepAF(ILineLink& link, int32_t stepHz, int32_t count, const KivLineCallback& onLine);

// ---- Queries --------------------------------------------------------------------------------

std::string KivGetVersion(ILineLink& link); // "w": identification line, unchanged
// "a" / "t" (the latter for the Xalt edition with 2.x firmware): highest fundamental frequency
// in Hz; a reply that is not an integer gives 0.
int32_t KivGetMaxFreq(ILineLink& link);
int32_t KivGetMaxFreqAlt(ILineLink& link);

// Sets the model code, the frequency limits and the VNA head of `dev` from the identification
// line `version` (the reply of KivGetVersion), asking the device for its limits where the
// firmware reports them. Only what the recognised edition determines is changed: the rest
// keeps the values of the device identified before.
void IdentifyKiv(ILineLink& link, TKivDevice& dev, std::string_view version);

// Model names by model code, as used in detector calibration file names (KivModelName in
// kivcal.h maps a code to its name; unknown codes count as the Morv edition).
inline constexpr const char* kKivModelNames[] = {"Morv", "Quen", "Xalt", "2", "Twib"};

// Raw detector reading of one reply line: a decimal integer for models 0 to 3; for model 4 a
// decimal number whose square root times 1000, to the nearest integer (halves to even), is the
// raw value. Text that is not a number (and, for model 4, a negative number) gives 0.
int32_t KivParseReading(const TKivDevice& dev, std::string_view line);

} // namespace rf
