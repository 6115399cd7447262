// Detector calibration record, its file and the level conversions.

#include "kiv/kivcal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/errors.h"
#include "text/numtext.h"

namespace rf {

namespace {

// Entries of each 1 MHz table that the file holds and lookups may reach. CalPoints follows
// from the device's highest frequency, which can exceed what the tables hold.
int TableCount(const TKivDevice& dev) { return std::clamp(dev.CalPoints, 0, kCalEntries); }

// Writes entries 1..count, skipping the unused index 0, separated by commas. A count of 0 gives an
// empty value, which ReadInts treats as having no items.
template <size_t N>
std::string JoinInts(const std::array<int32_t, N>& table, int count) {
  std::string s;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) s += ',';
    s += text::IntToStr(table[static_cast<size_t>(i)]);
  }
  return s;
}

// Real values are separated by ';', the separator ReadReals splits on.
std::string JoinReals(const TCalRealTable& table, int count) {
  std::string s;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) s += ';';
    s += text::FloatToStr(table[static_cast<size_t>(i)]);
  }
  return s;
}

// Item k of the list goes to entry k + 1; a missing key or an empty value has no items.
template <size_t N>
void ReadInts(const std::vector<std::string>& lines, std::string_view key,
              std::array<int32_t, N>& table, int count) {
  std::string value;
  if (!text::FindValue(lines, key, value) || value.empty()) return;
  const std::vector<std::string> items = text::Split(value, ',');
  // Items beyond count are dropped, so a long list cannot write past the entries the device uses.
  const int n = std::min(count, static_cast<int>(items.size()));
  for (int k = 0; k < n; ++k)
    table[static_cast<size_t>(k + 1)] = text::StrToIntDef(items[static_cast<size_t>(k)], 0);
}

void ReadReals(const std::vector<std::string>& lines, std::string_view key, TCalRealTable& table,
               int count) {
  std::string value;
  if (!text::FindValue(lines, key, value) || value.empty()) return;
  const std::vector<std::string> items = text::Split(value, ';');
  const int n = std::min(count, static_cast<int>(items.size()));
  for (int k = 0; k < n; ++k)
    table[static_cast<size_t>(k + 1)] = text::StrToFloatDef(items[static_cast<size_t>(k)], 0);
}

// The path with the extension of its last component replaced (or appended when it has none).
std::string ReplaceExtension(const std::string& path, const std::string& ext) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // "/a/prog.exe" becomes "/a/prog" + ext. In "/a.d/prog" the last dot comes before the last
  // separator, so ext is appended to the whole path.
  const bool hasExt = dot != std::string::npos && dot > nameStart; // ".name" has none
  return (hasExt ? path.substr(0, dot) : path) + ext;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  // Directories are excluded, so a folder with a candidate name is skipped rather than loaded.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

int FreqIndex(int32_t freq, const TKivDevice& dev) {
  // Below 950 kHz the low table is used. For example, 420000 Hz gives 4.2, which rounds to entry 4
  // and is returned as -4. 50000 Hz gives 0.5, which rounds half-even to 0 and is clamped up to 1.
  if (freq < 950000) {
    const int64_t n = std::clamp<int64_t>(text::RoundHalfEven(freq / 100000.0), 1, kCalLowEntries);
    return -static_cast<int>(n);
  }
  // Adding 999999.99 before truncating rounds up to the next MHz: 950000 and 1000000 give entry 1,
  // while 1000001 gives 2.
  int64_t n = static_cast<int64_t>((freq + 999999.99) / 1000000.0);
  n = std::max<int64_t>(n, 1);
  // Example with MaxFundFreq 148999999: freq 148500000 rounds up to 149, and 149000000 >=
  // MaxFundFreq, so n drops to 148.
  if (freq < dev.MaxFundFreq && n * 1000000 >= dev.MaxFundFreq) n = n - 1;
  // A device reporting a tiny or zero range still needs an entry to look up.
  n = std::min<int64_t>(n, std::clamp(dev.CalPoints, 1, kCalEntries));
  return static_cast<int>(std::max<int64_t>(n, 1));
}

int WideLogIndex(int32_t freq) {
  if (freq <= 10) return 1;
  // Inverse of WideLogFreq: the logarithm of freq / 10 over the logarithm of the step, rounded
  // half-even, plus one. Frequencies of 10 Hz or less, including zero and negatives, return 1
  // before any logarithm is taken.
  const int64_t i = text::RoundHalfEven(std::log(freq / 10.0) / std::log(kWideLogStep)) + 1;
  return static_cast<int>(std::clamp<int64_t>(i, 1, kCalEntries));
}

double WideLogFreq(int index) { return 10.0 * std::pow(kWideLogStep, index - 1); }

double TCalibrationData::Cvt(TKivMode mode, int32_t freq, int32_t val,
                             const TKivDevice& dev) const {
  // Only model 3 in wide mode uses the logarithmic grid. Every other case, model 4 included, is
  // indexed by FreqIndex.
  const bool logWide = dev.KivModel == 3 && mode == mdWide;
  const int i = logWide ? WideLogIndex(freq) : FreqIndex(freq, dev);
  // A negative index selects the low table at its magnitude, so -4 reads low[4].
  auto reference = [i](const TCalTable& table, const TCalLowTable& low) {
    return i > 0 ? table[static_cast<size_t>(i)] : low[static_cast<size_t>(-i)];
  };
  if (dev.KivModel == 4) {
    const int32_t r = reference(MagNarrow, MagNarrowLow);
    if (r == 0) throw ArithmeticError();
    const double ratio = static_cast<double>(val) / r;
    // The negated test also rejects a negative ratio, not only zero.
    if (!(ratio > 0)) throw ArithmeticError("Invalid floating point operation");
    return 20 * std::log10(ratio);
  }
  switch (mode) {
  case mdNarrow:
    // Example: Slope 0.2, val 600 and reference 500 give 20 dB.
    return Slope * (static_cast<double>(val) - reference(MagNarrow, MagNarrowLow));
  case mdNarrowHiZ:
    return Slope * (static_cast<double>(val) - reference(MagNarrowHiZ, MagNarrowLowHiZ));
  case mdWide:
    return Slope * (static_cast<double>(val) - reference(MagWide, MagWideLow));
  case mdVNA:
    break;
  }
  return 0;
}

double TCalibrationData::CalcZ(int32_t freq, double Level, double Level300,
                               const TKivDevice& dev) const {
  // Low-table frequencies are folded to entry 1, because ZCorr has only 1 MHz entries.
  const int i = std::max(FreqIndex(freq, dev), 1);
  const double d = std::pow(10.0, (Level - (Level300 + ZCorr[static_cast<size_t>(i)])) / 20);
  // d == 1 would divide by zero below, so it is reported as the 1000 ohm ceiling.
  if (d == 1) return 1000;
  // d grows without bound as |Z| approaches zero; a level that is not a number has no |Z|.
  if (!std::isfinite(d)) return 0;
  // Example: RZ 50 and d 2 give (300 + 50 - 100) / 1 = 250 ohm. Negative results clamp to 0.
  const double z = (300 + RZ - d * RZ) / (d - 1);
  return std::clamp(z, 0.0, 1000.0);
}

double TCalibrationData::CvtVMeter(int32_t val) const {
  // Example: VMeter 400, Slope 0.1, VMeterRefdbm -10 and val 500 give 0 dBm.
  return (static_cast<double>(val) - VMeter) * Slope + VMeterRefdbm;
}

void TCalibrationData::SaveToFile(const std::string& fileName, const TKivDevice& dev) const {
  // Only the first CalPoints entries of each 1 MHz table (clamped to 0..kCalEntries) are written.
  // The low tables always write all their entries.
  const int count = TableCount(dev);
  const std::vector<std::string> lines{
      "XTalFreq=" + text::IntToStr(XTalFreq),
      "Slope=" + text::FloatToStr(Slope),
      "RZ=" + text::FloatToStr(RZ),
      "ZCorr=" + JoinReals(ZCorr, count),
      "MagNarrow=" + JoinInts(MagNarrow, count),
      "MagNarrowLow=" + JoinInts(MagNarrowLow, kCalLowEntries),
      "MagNarrowHiZ=" + JoinInts(MagNarrowHiZ, count),
      "MagNarrowLowHiZ=" + JoinInts(MagNarrowLowHiZ, kCalLowEntries),
      "MagWide=" + JoinInts(MagWide, count),
      "MagWideLow=" + JoinInts(MagWideLow, kCalLowEntries),
      "VMeter=" + text::IntToStr(VMeter),
      "VMeterRefdbm=" + text::FloatToStr(VMeterRefdbm),
  };
  text::WriteTextLines(fileName, lines, "\r\n");
}

void TCalibrationData::LoadFromFile(const std::string& fileName, const TKivDevice& dev) {
  const std::vector<std::string> lines = text::ReadTextLines(fileName);
  // Loading does not clear the record: lists shorter than the table keep the entries beyond.
  TCalibrationData next = *this;
  const int count = TableCount(dev);
  // Unlike the other scalars, a missing crystal frequency falls back to a fixed non-zero value
  // rather than 0.
  next.XTalFreq = text::StrToIntDef(text::ValueOf(lines, "XTalFreq"), 25003600);
  next.Slope = text::StrToFloatDef(text::ValueOf(lines, "Slope"), 0);
  next.RZ = text::StrToFloatDef(text::ValueOf(lines, "RZ"), 0);
  ReadReals(lines, "ZCorr", next.ZCorr, count);
  ReadInts(lines, "MagNarrow", next.MagNarrow, count);
  ReadInts(lines, "MagNarrowLow", next.MagNarrowLow, kCalLowEntries);
  ReadInts(lines, "MagNarrowHiZ", next.MagNarrowHiZ, count);
  ReadInts(lines, "MagNarrowLowHiZ", next.MagNarrowLowHiZ, kCalLowEntries);
  ReadInts(lines, "MagWide", next.MagWide, count);
  ReadInts(lines, "MagWideLow", next.MagWideLow, kCalLowEntries);
  next.VMeter = text::StrToIntDef(text::ValueOf(lines, "VMeter"), 0);
  next.VMeterRefdbm = text::StrToFloatDef(text::ValueOf(lines, "VMeterRefdbm"), 0);
  *this = next;
}

double ReturnLossToSWR(double level) {
  double rho = std::pow(10.0, level / 20);
  // Capping rho keeps the denominator positive. 0 dB gives rho 1, capped to 0.999, which gives SWR
  // 1999, limited to 10. -20 dB gives rho 0.1 and SWR 1.1 / 0.9 ≈ 1.22.
  if (!(rho <= 0.999)) rho = 0.999; // also catches NaN
  return std::min((1 + rho) / (1 - rho), 10.0);
}

std::string KivModelName(uint8_t model) {
  switch (model) {
  case 1:
    return "Quen";
  case 2:
    return "Xalt";
  case 3:
    return "2";
  case 4:
    return "Twib";
  default:
    // Every code other than 1..4, including 0, is named Morv.
    return "Morv";
  }
}

std::string CalibrationFileName(const std::string& programPath, const TKivDevice& dev) {
  if (dev.HasVNA) return ReplaceExtension(programPath, ".VNA.cfg");
  return ReplaceExtension(programPath, "." + KivModelName(dev.KivModel) + ".cfg");
}

std::string PlainCalibrationFileName(const std::string& programPath) {
  return ReplaceExtension(programPath, ".cfg");
}

std::optional<std::string> LoadCalibrationForDevice(TCalibrationData& cal,
                                                    const std::string& programPath,
                                                    const TKivDevice& dev) {
  // The model-specific name is tried first, so the plain .cfg is loaded only when that file is
  // absent. The first existing file is used even if LoadFromFile then throws.
  for (const std::string& name :
       {CalibrationFileName(programPath, dev), PlainCalibrationFileName(programPath)}) {
    if (IsFile(name)) {
      cal.LoadFromFile(name, dev);
      return name;
    }
  }
  return std::nullopt;
}

} // namespace rf
