/*
 * Reads and writes impedance sweeps and band lists. A sweep holds its start, stop, point count and
 * step in Hz, plus one impedance per point. The native file stores these four header values and
 * then one line per point. The Touchstone path converts each impedance to S11 against a reference
 * resistance when writing, and back to impedance when reading; it accepts only whole-hertz, evenly
 * spaced frequencies. Both loaders build a fresh record, carry over the current matched vector and
 * assign the record only after the whole file has parsed, so a failure leaves it as it was. Band
 * lists come from a file of "lower;upper" lines, with a fixed table used when that file does not
 * exist.
 */
#include "vna/vnadata.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <system_error>

#include "base/errors.h"
#include "text/numtext.h"
#include "vna/vnautils.h"

namespace rf {

namespace {

constexpr const char* kInvalidFormat = "invalid data format";

// Shortest text that reads back as the same double (Touchstone consumers compare to full
// precision, and S11 near 1 would lose digits of the impedance at 15 significant digits).
std::string ExactFloatText(double v) {
  char buf[64];
  // Without a precision, std::to_chars writes the shortest form that parses back to exactly v, and
  // 64 characters hold any double.
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string TouchstoneError(const std::string& reason, size_t lineNo) {
  // Callers pass n + 1, so line numbers are 1-based.
  return "Touchstone file: " + reason + " (line " + std::to_string(lineNo) + ")";
}

// Splits at runs of blanks and tabs.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    // Blanks are skipped first, so a blank or all-whitespace line yields no tokens and a trailing
    // run adds no empty token.
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t')
      ++j;
    if (j > i)
      out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

struct TouchstoneOptions {
  // These values are used unchanged when the file has no option line.
  double freqUnitHz = 1e9; // the format's defaults: GHz, S, MA, R 50
  std::string format = "ma";
  double z0 = 50;
};

void ParseOptionLine(const std::vector<std::string>& tokens, size_t lineNo, TouchstoneOptions& o) {
  // Index 0 is the '#' token itself, so parsing starts at index 1.
  for (size_t k = 1; k < tokens.size(); ++k) {
    const std::string t = text::ToLowerAscii(tokens[k]);
    if (t == "hz")
      o.freqUnitHz = 1;
    else if (t == "khz")
      o.freqUnitHz = 1e3;
    else if (t == "mhz")
      o.freqUnitHz = 1e6;
    else if (t == "ghz")
      o.freqUnitHz = 1e9;
    else if (t == "ri" || t == "ma" || t == "db")
      o.format = t;
    else if (t == "s")
      continue;
    else if (t == "y" || t == "z" || t == "g" || t == "h")
      throw Error(TouchstoneError("only S parameters can be read", lineNo));
    else if (t == "r") {
      // R takes the following token as its value, hence the ++k below. The negated comparison also
      // rejects NaN.
      if (k + 1 >= tokens.size())
        throw Error(TouchstoneError("reference resistance missing", lineNo));
      double z0 = 0;
      if (!text::TryStrToFloat(tokens[++k], z0) || !(z0 > 0) || !std::isfinite(z0))
        throw Error(TouchstoneError("invalid reference resistance", lineNo));
      o.z0 = z0;
    } else
      throw Error(TouchstoneError("unknown option '" + tokens[k] + "'", lineNo));
  }
}

TRectComplex S11FromPair(const TouchstoneOptions& o, double a, double b) {
  if (o.format == "ri")
    return {a, b};
  // MA and DB give a magnitude and an angle in degrees. A DB magnitude is 10^(a/20), so a = -20
  // gives 0.1.
  const double mag = o.format == "db" ? std::pow(10.0, a / 20.0) : a;
  const double rad = b * std::numbers::pi / 180.0;
  return {mag * std::cos(rad), mag * std::sin(rad)};
}

} // namespace

int TMeasuredData::NearestIndex(double freqHz) const {
  if (data.empty())
    return -1;
  const int last = static_cast<int>(data.size()) - 1;
  // A zero step gives no frequency to locate, so point 0 is returned instead of dividing by zero.
  if (step == 0)
    return 0;
  // This is the fractional index from the start. For example, range_start 1 000 000, step 1000 and
  // freqHz 1 001 500 give 1.5, which rounds to 2. Values at or below 0, and at or past the last
  // point, are clamped before rounding.
  const double n = (freqHz - range_start) / step;
  if (!(n > 0))
    return 0; // also NaN
  if (n >= last)
    return last;
  return static_cast<int>(text::RoundHalfEven(n));
}

void TMeasuredData::SaveToFile(const std::string& FileName) const {
  std::vector<std::string> lines;
  lines.reserve(data.size() + 4);
  lines.push_back(text::IntToStr(range_start));
  lines.push_back(text::IntToStr(range_stop));
  lines.push_back(text::IntToStr(range_points));
  lines.push_back(text::IntToStr(step));
  for (size_t i = 0; i < data.size(); ++i)
    lines.push_back(text::IntToStr(PointFreq(static_cast<int>(i))) + ';' +
                    text::FloatToStr(data[i].Re) + ';' + text::FloatToStr(data[i].Im));
  text::WriteTextLines(FileName, lines);
}

void TMeasuredData::LoadFromFile(const std::string& FileName) {
  const std::vector<std::string> lines = text::ReadTextLines(FileName);
  if (lines.size() < 4)
    throw Error("The impedance data file has " + std::to_string(lines.size()) +
                " of its 4 header lines");
  TMeasuredData loaded;
  loaded.range_start = text::StrToInt(lines[0]);
  loaded.range_stop = text::StrToInt(lines[1]);
  loaded.range_points = text::StrToInt(lines[2]);
  loaded.step = text::StrToInt(lines[3]);
  // range_points drives both the resize and the line-count check below, so it must be at least 1;
  // a negative step is refused as well.
  if (loaded.range_points < 1 || loaded.step < 0)
    throw Error(kInvalidFormat);
  // Lines beyond range_points are ignored.
  const size_t available = lines.size() - 4;
  if (available < static_cast<size_t>(loaded.range_points))
    throw Error("The impedance data file has " + std::to_string(available) + " of its " +
                std::to_string(loaded.range_points) + " point lines");
  loaded.data.resize(loaded.range_points);
  for (int32_t i = 0; i < loaded.range_points; ++i) {
    const std::vector<std::string> fields = text::Split(lines[4 + i], ';');
    if (fields.size() != 3)
      throw Error(kInvalidFormat);
    // Field 0, the frequency, is not read.
    loaded.data[i] = {text::StrToFloat(fields[1]), text::StrToFloat(fields[2])};
  }
  // matched is not stored in the file, so the current vector is carried into the new record.
  loaded.matched = std::move(matched);
  *this = std::move(loaded);
}

void TMeasuredData::SaveTouchstone(const std::string& FileName, double z0) const {
  if (!(z0 > 0))
    throw Error("The reference impedance must be above 0 ohm");
  std::vector<std::string> lines;
  lines.reserve(data.size() + 3);
  lines.push_back("! One-port impedance sweep, S11 against " + text::FloatToStr(z0) + " ohm");
  // The option line fixes Hz and real/imaginary pairs, so the data lines need no unit conversion
  // when they are read back.
  lines.push_back("# Hz S RI R " + text::FloatToStr(z0));
  for (size_t i = 0; i < data.size(); ++i) {
    const TRectComplex z = data[i];
    // Re(Z) >= 0 for every corrected point, so Z + z0 is never zero.
    const TRectComplex s = CDiv(CSub(z, {z0, 0}), CAdd(z, {z0, 0}));
    lines.push_back(text::IntToStr(PointFreq(static_cast<int>(i))) + ' ' + ExactFloatText(s.Re) +
                    ' ' + ExactFloatText(s.Im));
  }
  text::WriteTextLines(FileName, lines);
}

void TMeasuredData::LoadTouchstone(const std::string& FileName) {
  const std::vector<std::string> lines = text::ReadTextLines(FileName);
  TouchstoneOptions opts;
  bool haveOptions = false;
  std::vector<int64_t> freqs;
  std::vector<TRectComplex> zs;
  for (size_t n = 0; n < lines.size(); ++n) {
    const size_t lineNo = n + 1;
    std::string line = lines[n];
    // Everything after '!' is a comment.
    if (const size_t bang = line.find('!'); bang != std::string::npos)
      line.erase(bang);
    const std::vector<std::string> tokens = Tokens(line);
    if (tokens.empty())
      continue;
    if (tokens[0].starts_with('[')) // Touchstone 2 keywords
      throw Error(TouchstoneError("only Touchstone 1 one-port files can be read", lineNo));
    if (tokens[0].starts_with('#')) {
      if (!haveOptions) { // later option lines are ignored, as the format says
        std::vector<std::string> t = tokens;
        // t[0] stays as the slot that ParseOptionLine skips, and the text after '#' becomes the
        // next token. For example, "#GHz RI" becomes "#GHz", "GHz", "RI".
        if (t[0].size() > 1) // "#Hz" written without a blank
          t.insert(t.begin() + 1, t[0].substr(1));
        ParseOptionLine(t, lineNo, opts);
        haveOptions = true;
      }
      continue;
    }
    if (tokens.size() != 3)
      throw Error(TouchstoneError("a one-port data line has 3 numbers", lineNo));
    double v[3];
    for (int k = 0; k < 3; ++k)
      if (!text::TryStrToFloat(tokens[k], v[k]) || !std::isfinite(v[k]))
        throw Error(TouchstoneError("'" + tokens[k] + "' is not a number", lineNo));
    // A frequency must fit in int32 and lie within 1e-6 × max(1, hz) of a whole hertz. At 1.5 MHz,
    // for example, up to 1.5 Hz of deviation is accepted and rounded away.
    const double hz = v[0] * opts.freqUnitHz;
    const double whole = std::nearbyint(hz);
    if (hz < 0 || hz > std::numeric_limits<int32_t>::max() ||
        std::abs(hz - whole) > 1e-6 * std::max(1.0, hz))
      throw Error(TouchstoneError("the frequency is not a whole number of hertz", lineNo));
    freqs.push_back(static_cast<int64_t>(whole));
    if (freqs.size() >= 2) {
      // Each new frequency is checked against freqs[0] + step × (count - 1), so the first line
      // that breaks the spacing is the one reported. The step must also be positive.
      const int64_t stepHz = freqs[1] - freqs[0];
      if (stepHz <= 0 || freqs.back() != freqs[0] + stepHz * static_cast<int64_t>(freqs.size() - 1))
        throw Error(TouchstoneError("the frequencies are not evenly spaced", lineNo));
    }
    const TRectComplex s = S11FromPair(opts, v[1], v[2]);
    const TRectComplex one{1, 0};
    if (s == one)
      throw Error(TouchstoneError("S11 = 1 is an infinite impedance", lineNo));
    // Z = z0·(1 + S11) / (1 - S11), the inverse of the mapping SaveTouchstone writes. For example,
    // S11 = 0 gives z0.
    zs.push_back(CMulReal(CDiv(CAdd(one, s), CSub(one, s)), opts.z0));
  }
  if (freqs.size() < 2)
    throw Error("Touchstone file: at least two points are needed");
  // range_points is an int32. The frequencies were already limited to the int32 range, so the
  // casts below keep their values.
  if (freqs.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw Error("Touchstone file: too many points");
  TMeasuredData loaded;
  loaded.range_start = static_cast<int32_t>(freqs.front());
  loaded.range_stop = static_cast<int32_t>(freqs.back());
  loaded.range_points = static_cast<int32_t>(freqs.size());
  loaded.step = static_cast<int32_t>(freqs[1] - freqs[0]);
  loaded.data = std::move(zs);
  loaded.matched = std::move(matched);
  *this = std::move(loaded);
}

const std::vector<TBand>& BuiltInBands() {
  // The list is built once, on the first call, and shared by every caller.
  static const std::vector<TBand> bands = {
      {1810000, 2000000},   {3500000, 3800000},   {7000000, 7200000},
      {10100000, 10150000}, {14000000, 14350000}, {18068000, 18168000},
      {21000000, 21450000}, {24890000, 25140000}, {28000000, 29700000}};
  return bands;
}

std::vector<TBand> ParseBandLines(const std::vector<std::string>& lines) {
  std::vector<TBand> bands;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = text::Split(line, ';');
    if (f.size() != 2)
      continue;
    // StrToIntDef returns -1 for a field that is not an integer, which fails the > 0 test, so such
    // lines are dropped.
    const TBand b{text::StrToIntDef(f[0], -1), text::StrToIntDef(f[1], -1)};
    if (b.Lower > 0 && b.Upper > 0 && b.Lower < b.Upper)
      bands.push_back(b);
  }
  return bands;
}

std::vector<TBand> LoadBandFile(const std::string& FileName) {
  std::error_code ec;
  // A missing file gives the built-in bands, while a failure to check whether the file exists
  // gives none.
  if (!std::filesystem::exists(FileName, ec))
    return ec ? std::vector<TBand>{} : BuiltInBands();
  try {
    return ParseBandLines(text::ReadTextLines(FileName));
  } catch (const Error&) {
    return {};
  }
}

} // namespace rf
