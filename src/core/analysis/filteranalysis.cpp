/*
 * Turns a finished filter analysis into the statistics text and the graph markers, and formats the
 * sweeper's readout and marker strings. FilterReport goes through the bands in kLevels order using
 * a local line writer. It writes the 3 and 6 dB widths, the ripple and the inner edges first, then
 * each outer band's width and its shape factor against the 3 dB width. VnaReadout picks the sweep
 * point nearest the mouse and prints its impedance, SWR, and series and parallel forms; the other
 * readouts only format numbers.
 */
#include "analysis/filteranalysis.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "text/numtext.h"

namespace rf {

namespace {

constexpr const char* kNotFound = "not found";
constexpr const char* kCrLf = "\r\n";

// Collects the report: each call appends label, value and CR LF, and Text moves the finished
// string out, so it is taken once, at the end.
class ReportWriter {
public:
  explicit ReportWriter(std::string_view sep) : sep_(sep) {}

  void Line(const std::string& label, const std::string& value) { text_ += label + value + kCrLf; }
  // A frequency with its unit, or "not found".
  void Freq(const std::string& label, bool found, double hz) {
    Line(label, found ? text::FormatFloat("#,##0", hz, sep_) + " Hz" : kNotFound);
  }
  void Level(const std::string& label, bool found, double db) {
    Line(label, found ? text::FormatFloat("#0.0", db, sep_) + " dB" : kNotFound);
  }
  void Ratio(const std::string& label, bool found, double ratio) {
    Line(label, found ? "1:" + text::FormatFloat("#,##0.0", ratio, sep_) : kNotFound);
  }
  std::string Text() && { return std::move(text_); }

private:
  std::string sep_;
  std::string text_;
};

// The band level as whole-number text, with any fraction cut off by the cast: 20 gives "20".
std::string Db(const TFilterBand& b) {
  return text::IntToStr(static_cast<int64_t>(b.dB));
}

void WriteInnerBlock(ReportWriter& w, const TFilterBand& b) {
  const std::string name = Db(b) + "dB BW ";
  w.Freq(name + "start: ", b.left.found, b.left.freq);
  w.Freq(name + "end: ", b.right.found, b.right.freq);
  w.Freq(name + "center: ", b.Complete(), b.Center());
}

void WriteOuterBlock(ReportWriter& w, const TFilterBand& b, const TFilterBand& b3) {
  const std::string name = Db(b) + "dB ";
  w.Freq(name + "BW: ", b.Complete(), b.Width());
  const bool haveRatio = b.Complete() && b3.Complete();
  // A shape factor is the band width over the 3 dB width, so 9,000 Hz over 2,000 Hz reads 1:4.5.
  // It needs both bands complete, and a zero 3 dB width throws instead of dividing.
  if (haveRatio && b3.Width() == 0)
    throw ArithmeticError();
  w.Ratio(name + "shape factor: ", haveRatio, haveRatio ? b.Width() / b3.Width() : 0);
}

} // namespace

const TFilterBand& TFilterAnalysis::Band(int dB) const {
  for (const TFilterBand& b : bands)
    if (b.dB == dB)
      return b;
  throw Error("No " + text::IntToStr(dB) + " dB band in the filter analysis");
}

std::string FilterReport(const TFilterAnalysis& a, std::string_view thousandsSep) {
  ReportWriter w(thousandsSep);
  const TFilterBand& b3 = a.bands[0];
  const TFilterBand& b6 = a.bands[1];
  // The 3 and 6 dB edges are searched only after a left 20 dB edge was found, and that search
  // always stops at the peak at the latest, so this test stands for the whole inner analysis.
  if (b3.left.found) {
    w.Freq("3dB BW: ", b3.Complete(), b3.Width());
    w.Freq("6dB BW: ", b6.Complete(), b6.Width());
    w.Level("Ripple: ", a.rippleFound, a.ripple);
    WriteInnerBlock(w, b3);
    WriteInnerBlock(w, b6);
  }
  for (size_t k = 2; k < a.bands.size(); ++k)
    if (a.bands[k].left.found)
      WriteOuterBlock(w, a.bands[k], b3);
  return std::move(w).Text();
}

std::vector<std::pair<double, double>> FilterMarkers(const TFilterAnalysis& a) {
  std::vector<std::pair<double, double>> marks;
  for (size_t k = 0; k < a.bands.size(); ++k) {
    // The 6 dB edges are reported but not marked.
    if (k == 1)
      continue;
    const TFilterBand& b = a.bands[k];
    if (!b.left.found)
      continue;
    // Markers sit at their band's level below the peak: a peak of -2 dB puts the 20 dB markers at
    // -22 dB.
    const double y = a.peakLevel - b.dB;
    marks.emplace_back(b.left.freq, y);
    if (b.right.found)
      marks.emplace_back(b.right.freq, y);
  }
  return marks;
}

// ---- Readout line and marker labels -------------------------------------------------------------

std::string MeasureReadout(double ax, double ay, double bx, double by,
                           std::string_view thousandsSep) {
  return "\u0394 " + text::FormatFloat("#,##0", std::abs(ax - bx), thousandsSep) + "Hz, " +
         text::FormatFloat("#0.0", std::abs(ay - by), thousandsSep) + "dB";
}

std::string PointReadout(double x, double y, std::string_view thousandsSep) {
  return text::FormatFloat("#,##0", x, thousandsSep) + "Hz, " +
         text::FormatFloat("#0.0", y, thousandsSep) + "dB";
}

std::string FrequencyReadout(double x, std::string_view thousandsSep) {
  return "Frequency: " + text::FormatFloat("#,##0", x, thousandsSep) + "Hz";
}

std::string VnaReadout(double x, int32_t rangeStart, int32_t step, std::span<const TRectComplex> RX,
                       const TImpedanceSettings& settings, std::string_view thousandsSep) {
  if (RX.empty())
    throw Error("No VNA data");
  // Position in steps from the start: start 1,000,000 Hz, step 1,000 and x = 1,002,600 give 2.6,
  // which rounds to point 3 at f = 1,003,000 Hz.
  const double pos = (x - rangeStart) / step;
  // A step of 0 with x at the start gives 0/0 = NaN, which has no nearest point. Elsewhere a zero
  // step gives an infinite position, which the clamp turns into the first or last point.
  if (std::isnan(pos))
    throw ArithmeticError();
  const double last = static_cast<double>(RX.size() - 1);
  const size_t i = static_cast<size_t>(text::RoundHalfEven(std::clamp(pos, 0.0, last)));
  const int32_t f = static_cast<int32_t>(rangeStart + static_cast<int64_t>(i) * step);
  const TRectComplex z = RX[i];
  std::string line = text::FormatFloat("#,##0", f, thousandsSep) + "Hz   " + "Z = " + ZToStr(z) +
                     "   " + "|Z| = " + RToStr(CAbs(z)) + "   " +
                     "SWR = " + text::FormatFloat("#0.0", CalcSWR(z, settings), thousandsSep) +
                     "   ";
  // The series and parallel forms are added only for a non-zero reactance; a purely resistive
  // point shows just Z, |Z| and SWR.
  if (z.Im != 0) {
    const TRectComplex zp = SerToPar(z);
    line += RToStr(z.Re) + "+" + LCToStr(f, z.Im) + "   " + RToStr(zp.Re) + "\u01C1" +
            LCToStr(f, zp.Im) + "   ";
  }
  // Trim drops the trailing spaces left after the last field.
  return text::Trim(line);
}

std::string MarkerLabel(double x, double y, bool withDb, std::string_view thousandsSep) {
  return text::FormatFloat("#,##0", x, thousandsSep) + "Hz, " +
         text::FormatFloat("#0.0", y, thousandsSep) + (withDb ? "dB" : "");
}

} // namespace rf
