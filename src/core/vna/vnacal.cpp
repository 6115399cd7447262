/*
 * Builds, interpolates and stores the error terms B, C and D for each grid point. SetGrid, or
 * LoadFromFile, fixes the kHz grid and MaxFreqIndex first. SetCalibOSL and SetCalib3Load then fill
 * the three tables, but only when every sweep holds MaxFreqIndex + 1 readings. Cvt finds the grid
 * window nearest to a frequency in Hz, fits a parabola through three neighbouring entries of each
 * table and applies the error model to the reading. SaveToFile and LoadFromFile share one text
 * layout, and both refuse a record whose table lengths disagree with its grid, so a saved file can
 * be loaded again.
 */
#include "vna/vnacal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>

#include "base/errors.h"
#include "text/numtext.h"
#include "vna/vnautils.h"

namespace rf {

namespace {

using TRow = std::array<TRectComplex, 4>; // three coefficients and the right-hand side
using TSystem = std::array<TRow, 3>;

// The six products accumulate in a fixed order so that the terms are reproducible bit for bit.
TRectComplex Det3(const TRectComplex (&a)[3][3]) {
  // Sarrus' rule: the three products along the descending diagonals are added and the three along
  // the ascending diagonals are subtracted.
  TRectComplex s = CMul(CMul(a[0][0], a[1][1]), a[2][2]);
  s = CAdd(s, CMul(CMul(a[0][1], a[1][2]), a[2][0]));
  s = CAdd(s, CMul(CMul(a[0][2], a[1][0]), a[2][1]));
  s = CSub(s, CMul(CMul(a[0][2], a[1][1]), a[2][0]));
  s = CSub(s, CMul(CMul(a[0][1], a[1][0]), a[2][2]));
  s = CSub(s, CMul(CMul(a[0][0], a[1][2]), a[2][1]));
  return s;
}

// Determinant of the coefficients with column `replaced` (0..2) taken from the right-hand
// side; -1 for the plain coefficient matrix.
TRectComplex Det(const TSystem &m, int replaced) {
  // Copying into a plain matrix lets Cramer's rule reuse Det3 both for the main determinant and
  // for each of the three column replacements.
  TRectComplex a[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      a[r][c] = c == replaced ? m[r][3] : m[r][c];
  return Det3(a);
}

// Parabola through (x0,p0), (x1,p1), (x2,p2) evaluated at x, written about the middle point.
TRectComplex Interpolate(double x0, double x1, double x2, TRectComplex p0, TRectComplex p1,
                         TRectComplex p2, double x) {
  const TRectComplex d21 = CSub(p2, p1);
  const TRectComplex d10 = CSub(p1, p0);
  // k is the second divided difference, the coefficient of the x² term. For p = 0, 1, 4 at x = 0,
  // 1, 2 (y = x²): d21 = 3, d10 = 1 and k = (3 - 1) / 2 = 1.
  const TRectComplex k = CDivReal(CSub(CDivReal(d21, x2 - x1), CDivReal(d10, x1 - x0)), x2 - x0);
  // s is the slope at x1: the two chord slopes, each weighted by the length of the other interval.
  // In the example s = (3 + 1) / 2 = 2, so at x = 2 the result is 1 + 2·1 + 1·1 = 4.
  const TRectComplex s = CDivReal(
      CAdd(CDivReal(CMulReal(d21, x1 - x0), x2 - x1), CDivReal(CMulReal(d10, x2 - x1), x1 - x0)),
      x2 - x0);
  const double dx = x - x1;
  return CAdd(CAdd(p1, CMulReal(s, dx)), CMulReal(k, dx * dx));
}

std::string TableToStr(const std::vector<TRectComplex> &t) {
  std::string s;
  for (size_t n = 0; n < t.size(); ++n) {
    if (n > 0)
      s += ';';
    // Each item is written as "re/im" and items are separated by ';'. TableFromStr splits on the
    // same characters, so the two functions must keep this layout in step.
    s += text::FloatToStr(t[n].Re) + '/' + text::FloatToStr(t[n].Im);
  }
  return s;
}

std::vector<TRectComplex> TableFromStr(const std::string &value, int32_t maxFreqIndex) {
  const std::vector<std::string> items = text::Split(value, ';');
  // The sizes are widened to 64 bits so that MaxFreqIndex + 1 cannot overflow at the largest int32
  // value. One item too many or too few rejects the whole file.
  if (static_cast<int64_t>(items.size()) != static_cast<int64_t>(maxFreqIndex) + 1)
    throw Error("Invalid calibration file");
  std::vector<TRectComplex> t;
  t.reserve(items.size());
  for (const std::string &item : items) {
    const size_t slash = item.find('/');
    // An item without '/' is reported as a malformed number rather than as a wrong count.
    if (slash == std::string::npos)
      throw ConvertError("'" + item + "' is not a valid complex value");
    t.push_back({text::StrToFloat(std::string_view(item).substr(0, slash)),
                 text::StrToFloat(std::string_view(item).substr(slash + 1))});
  }
  return t;
}

bool SizesMatch(int32_t maxFreqIndex, const std::vector<TVNAData> &a,
                const std::vector<TVNAData> &b, const std::vector<TVNAData> &c) {
  const int64_t n = static_cast<int64_t>(maxFreqIndex) + 1;
  return static_cast<int64_t>(a.size()) == n && static_cast<int64_t>(b.size()) == n &&
         static_cast<int64_t>(c.size()) == n;
}

// Why a grid cannot be used, or "" when it can.
std::string GridFault(int32_t freqMin, int32_t freqMax, int32_t freqStep) {
  if (freqStep <= 0)
    return "FreqStep must be above 0";
  if (freqMax < freqMin)
    return "FreqMax is below FreqMin";
  // The difference is taken in 64 bits because freqMax - freqMin can exceed the int32 range.
  // Keeping the quotient below the int32 maximum also keeps MaxFreqIndex + 1 representable.
  if ((static_cast<int64_t>(freqMax) - freqMin) / freqStep >= std::numeric_limits<int32_t>::max())
    return "too many grid points";
  return {};
}

} // namespace

void TVNACalibrationData::SetGrid(int32_t freqMin, int32_t freqMax, int32_t freqStep) {
  // The grid is checked before any field is assigned, so a refused grid leaves the old one intact.
  const std::string reason = GridFault(freqMin, freqMax, freqStep);
  if (!reason.empty())
    throw Error("Invalid calibration grid: " + reason);
  FreqMin = freqMin;
  FreqMax = freqMax;
  FreqStep = freqStep;
  MaxFreqIndex = static_cast<int32_t>((static_cast<int64_t>(freqMax) - freqMin) / freqStep);
}

int TVNACalibrationData::Freq2Idx(int32_t f) const {
  // The grid is in kHz and f is in Hz, so both are scaled to Hz. With FreqMin = 1000 and FreqStep
  // = 10, f = 1 015 000 gives 1.5, which rounds to 2, and f = 1 025 000 gives 2.5, which also
  // rounds to 2.
  const double stepHz = FreqStep * 1000.0;
  if (stepHz == 0.0)
    throw ArithmeticError();
  int64_t n = text::RoundHalfEven((f - FreqMin * 1000.0) / stepHz);
  if (n < 0)
    n = 0;
  // A frequency below the grid is clamped to 0, but one above the grid is an error.
  if (n > MaxFreqIndex)
    throw Error("Exceed max freq limit");
  return static_cast<int>(n);
}

TRectComplex TVNACalibrationData::Cvt(int32_t freq, const TVNAData &data) const {
  try {
    // The window is bounded by the shortest table, so tables of unequal length are never read past
    // their end.
    const int64_t last =
        static_cast<int64_t>(std::min({CalibB.size(), CalibC.size(), CalibD.size()})) - 1;
    // A parabola needs at least three entries.
    if (last < 2)
      return {};
    const int k = Freq2Idx(freq);
    // The window i..i+2 is normally centred on k. Near the end of the tables it is moved down at
    // most twice to stay inside them. For example, with last = 100 and k = 100, i starts at 99 and
    // is lowered to 98.
    int64_t i = k > 1 ? k - 1 : k;
    for (int tries = 0; tries < 2 && i + 2 > last; ++tries)
      --i;
    if (i < 0 || i + 2 > last) // tables shorter than the grid says
      return {};

    // The three abscissas and x are all in kHz, which is why freq (in Hz) is divided by 1000
    // below.
    const double x0 = FreqMin + static_cast<double>(i) * FreqStep;
    const double x1 = x0 + FreqStep;
    const double x2 = x0 + 2.0 * FreqStep;
    const double x = freq / 1000.0;
    auto term = [&](const std::vector<TRectComplex> &t) {
      return Interpolate(x0, x1, x2, t[i], t[i + 1], t[i + 2], x);
    };
    const TRectComplex b = term(CalibB);
    const TRectComplex c = term(CalibC);
    const TRectComplex d = term(CalibD);

    // This is Z = (V + B·I) / (C·V + D·I). CDiv throws on a zero denominator, and the catch below
    // turns that into 0+0j.
    TRectComplex z = CDiv(CAdd(data.V, CMul(b, data.I)), CAdd(CMul(c, data.V), CMul(d, data.I)));
    if (!std::isfinite(z.Re) || !std::isfinite(z.Im)) // overflow is an arithmetic error too
      return {};
    // The Touchstone writer in vnadata.cpp assumes that every corrected point has Re(Z) >= 0.
    if (z.Re < 0)
      z.Re = 0;
    return z;
  } catch (const std::exception &) {
    return {};
  }
}

void TVNACalibrationData::SetCalibOSL(double RLoad, const std::vector<TVNAData> &DataOpen,
                                      const std::vector<TVNAData> &DataShort,
                                      const std::vector<TVNAData> &DataLoad) {
  if (!SizesMatch(MaxFreqIndex, DataOpen, DataShort, DataLoad))
    return;
  const size_t count = DataOpen.size();
  std::vector<TRectComplex> b(count), c(count), d(count);
  const TRectComplex rLoad = RectComplex(RLoad, 0);
  for (size_t n = 0; n < count; ++n) {
    // Each standard gives a raw ratio V/I. A reading with I = 0 throws out of the loop before any
    // table is replaced.
    const TRectComplex ro = CDiv(DataOpen[n].V, DataOpen[n].I);
    const TRectComplex rs = CDiv(DataShort[n].V, DataShort[n].I);
    const TRectComplex rl = CDiv(DataLoad[n].V, DataLoad[n].I);
    // Derived from the model: a short (Z = 0) needs V + B·I = 0, so B = -rs. An open needs C·V +
    // D·I = 0, so D = -C·ro. The load, Z = RLoad, then gives C = (rs - rl) / (RLoad·(ro - rl)).
    b[n] = CNeg(rs);
    c[n] = CDiv(CSub(rs, rl), CMul(rLoad, CSub(ro, rl)));
    d[n] = CMul(CNeg(ro), c[n]);
  }
  // The tables are assigned only after every point has succeeded, so an exception leaves the old
  // terms in place.
  CalibB = std::move(b);
  CalibC = std::move(c);
  CalibD = std::move(d);
}

void TVNACalibrationData::SetCalib3Load(double RLoad1, double RLoad2, double RLoad3,
                                        const std::vector<TVNAData> &Data1,
                                        const std::vector<TVNAData> &Data2,
                                        const std::vector<TVNAData> &Data3) {
  if (!SizesMatch(MaxFreqIndex, Data1, Data2, Data3))
    return;
  const size_t count = Data1.size();
  std::vector<TRectComplex> b(count), c(count), d(count);
  const double r[3] = {RLoad1, RLoad2, RLoad3};
  const std::vector<TVNAData> *data[3] = {&Data1, &Data2, &Data3};
  for (size_t n = 0; n < count; ++n) {
    // Row k states that the model maps (Vk, Ik) to Rk, unknowns in the order C, D, B.
    TSystem m;
    for (int k = 0; k < 3; ++k) {
      const TVNAData &rd = (*data[k])[n];
      // Setting Z = Rk gives Rk·(C·V + D·I) = V + B·I, which rearranges to C·Rk·V + D·Rk·I - B·I =
      // V. That is this row, with V as the right-hand side.
      m[k] = {CMulReal(rd.V, r[k]), CMulReal(rd.I, r[k]), CNeg(rd.I), rd.V};
    }
    // Cramer's rule: each unknown is the determinant with its column replaced by the right-hand
    // side, divided by the main determinant. Column 0 gives C, column 1 gives D and column 2 gives
    // B.
    const TRectComplex det0 = CNonZero(Det(m, -1));
    c[n] = CDiv(Det(m, 0), det0);
    d[n] = CDiv(Det(m, 1), det0);
    b[n] = CDiv(Det(m, 2), det0);
  }
  CalibB = std::move(b);
  CalibC = std::move(c);
  CalibD = std::move(d);
}

void TVNACalibrationData::SaveToFile(const std::string &FileName) const {
  const size_t count = static_cast<size_t>(MaxFreqIndex) + 1;
  // These checks match what LoadFromFile demands: a consistent grid and MaxFreqIndex + 1 items in
  // each table.
  if (MaxFreqIndex < 0 || CalibB.size() != count || CalibC.size() != count ||
      CalibD.size() != count || FreqStep <= 0 ||
      (static_cast<int64_t>(FreqMax) - FreqMin) / FreqStep != MaxFreqIndex)
    throw Error("Cannot save the calibration: its tables do not match its frequency grid");
  text::WriteTextLines(FileName,
                       {"FreqMin=" + text::IntToStr(FreqMin), "FreqMax=" + text::IntToStr(FreqMax),
                        "FreqStep=" + text::IntToStr(FreqStep), "CalibB=" + TableToStr(CalibB),
                        "CalibC=" + TableToStr(CalibC), "CalibD=" + TableToStr(CalibD)});
}

void TVNACalibrationData::LoadFromFile(const std::string &FileName) {
  const std::vector<std::string> lines = text::ReadTextLines(FileName);
  // The file is parsed into a separate record that is moved in only at the end, so any throw
  // leaves *this unchanged.
  TVNACalibrationData loaded;
  const int32_t freqMin = text::StrToInt(text::ValueOf(lines, "FreqMin"));
  const int32_t freqMax = text::StrToInt(text::ValueOf(lines, "FreqMax"));
  const int32_t freqStep = text::StrToInt(text::ValueOf(lines, "FreqStep"));
  // The grid is checked here as well as in SetGrid so that a bad grid is reported as an invalid
  // calibration file.
  const std::string reason = GridFault(freqMin, freqMax, freqStep);
  if (!reason.empty())
    throw Error("Invalid calibration file: " + reason);
  loaded.SetGrid(freqMin, freqMax, freqStep);
  // Each table's item count is checked against the grid that was just set.
  loaded.CalibB = TableFromStr(text::ValueOf(lines, "CalibB"), loaded.MaxFreqIndex);
  loaded.CalibC = TableFromStr(text::ValueOf(lines, "CalibC"), loaded.MaxFreqIndex);
  loaded.CalibD = TableFromStr(text::ValueOf(lines, "CalibD"), loaded.MaxFreqIndex);
  *this = std::move(loaded);
}

} // namespace rf
