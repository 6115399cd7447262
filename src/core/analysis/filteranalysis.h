#pragma once
// Filter pass-band analysis of a swept track, and the sweeper's readout and marker texts.
//
// The analysis finds the peak inside the visible range, the 20, 40 and 60 dB edges searched
// outward from the peak, the 6 and 3 dB edges searched inward from the 20 dB edges, and the
// pass-band ripple, then writes the statistics report and the marker positions. Edges are
// linear interpolations in frequency between the two points around the level.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vna/cplxmath.h"
#include "vna/vnautils.h"

namespace rf {

// One edge of a band: the index where its search stopped and the interpolated frequency.
struct TFilterEdge {
  bool found = false;
  std::ptrdiff_t index = -1;
  double freq = 0; // Hz
};

// The two edges at one level below the peak.
struct TFilterBand {
  double dB = 0;
  TFilterEdge left, right;

  bool Complete() const { return left.found && right.found; }
  double Width() const { return right.freq - left.freq; }
  double Center() const { return (left.freq + right.freq) / 2; }
};

struct TFilterAnalysis {
  static constexpr std::array<double, 5> kLevels{3, 6, 20, 40, 60};

  bool hasTrack = false; // false for a track without points: nothing to report
  std::ptrdiff_t peakIndex = 0;
  double peakFreq = 0;              // Hz
  double peakLevel = 0;             // Ymax, dB
  std::array<TFilterBand, 5> bands; // in kLevels order
  bool rippleFound = false;         // needs both 3 dB edges
  double ripple = 0;                // dB

  // The band of 3, 6, 20, 40 or 60 dB.
  const TFilterBand& Band(int dB) const;
};

namespace detail {

// Reads a track by index; an index outside the track reads as the point (0, 0).
template <class P> class TrackReader {
public:
  explicit TrackReader(std::span<const P> pts) : pts_(pts), n_(std::ssize(pts)) {}
  std::ptrdiff_t Size() const { return n_; }
  double X(std::ptrdiff_t i) const { return i >= 0 && i < n_ ? pts_[static_cast<size_t>(i)].X : 0; }
  double Y(std::ptrdiff_t i) const { return i >= 0 && i < n_ ? pts_[static_cast<size_t>(i)].Y : 0; }
  // Frequency where the line from point a to point a + 1 crosses the level.
  double Crossing(std::ptrdiff_t a, double level) const {
    return X(a) + (X(a + 1) - X(a)) * (level - Y(a)) / (Y(a + 1) - Y(a));
  }

private:
  std::span<const P> pts_;
  std::ptrdiff_t n_;
};

template <class P>
void FindOuterEdges(const TrackReader<P>& t, TFilterAnalysis& r, TFilterBand& band, double vmin,
                    double vmax) {
  const double level = r.peakLevel - band.dB;
  // A point exactly 20 dB down is not yet a 20 dB edge; exactly 40 or 60 dB down is.
  const bool strict = band.dB == 20;
  auto below = [&](std::ptrdiff_t i) { return strict ? t.Y(i) < level : t.Y(i) <= level; };
  for (std::ptrdiff_t i = r.peakIndex; i >= 0; --i) {
    if (t.X(i) < vmin)
      break;
    if (below(i)) {
      band.left = {true, i, t.Crossing(i, level)};
      break;
    }
  }
  for (std::ptrdiff_t i = r.peakIndex; i < t.Size(); ++i) {
    if (t.X(i) > vmax)
      break;
    if (below(i)) {
      band.right = {true, i, t.Crossing(i - 1, level)};
      break;
    }
  }
}

// The 6 and 3 dB edges, searched from the 20 dB edges toward the peak.
template <class P>
void FindInnerEdges(const TrackReader<P>& t, const TFilterBand& b20, TFilterAnalysis& r,
                    TFilterBand& band) {
  const double level = r.peakLevel - band.dB;
  for (std::ptrdiff_t i = b20.left.index; i <= r.peakIndex; ++i)
    if (t.Y(i) >= level) {
      band.left = {true, i, t.Crossing(i - 1, level)};
      break;
    }
  if (!b20.right.found)
    return;
  for (std::ptrdiff_t i = b20.right.index; i >= r.peakIndex; --i)
    if (t.Y(i) >= level) {
      band.right = {true, i, t.Crossing(i, level)};
      break;
    }
}

// Deepest dip below the peak between the first local maxima inside the 3 dB edges.
template <class P> void FindRipple(const TrackReader<P>& t, TFilterAnalysis& r) {
  const TFilterBand& b3 = r.bands[0];
  if (!b3.Complete())
    return;
  r.rippleFound = true;
  std::ptrdiff_t a = b3.left.index, b = b3.right.index;
  while (a < r.peakIndex && t.Y(a + 1) > t.Y(a))
    ++a;
  while (b > r.peakIndex && t.Y(b - 1) > t.Y(b))
    --b;
  for (std::ptrdiff_t k = a; k <= b; ++k) {
    const double dev = t.Y(k) > r.peakLevel ? t.Y(k) - r.peakLevel : r.peakLevel - t.Y(k);
    if (dev > r.ripple)
      r.ripple = dev;
  }
}

} // namespace detail

// Analyses a track of points (any type with double members X, frequency in Hz, and Y, level in
// dB, in increasing frequency) within the visible range vmin..vmax.
//
// The peak is the first highest point inside the view, point 0 being the starting candidate
// even outside it. The 6 and 3 dB edges exist only when the left 20 dB edge was found; the
// right ones also need the right 20 dB edge, as they are searched from it.
template <class P> TFilterAnalysis AnalyzeFilter(std::span<const P> pts, double vmin, double vmax) {
  TFilterAnalysis r;
  for (size_t k = 0; k < r.bands.size(); ++k)
    r.bands[k].dB = TFilterAnalysis::kLevels[k];
  const detail::TrackReader<P> t(pts);
  if (t.Size() == 0)
    return r;
  r.hasTrack = true;
  r.peakLevel = t.Y(0);
  for (std::ptrdiff_t i = 1; i < t.Size(); ++i) {
    const double x = t.X(i);
    if (vmin <= x && x <= vmax && t.Y(i) > r.peakLevel) {
      r.peakLevel = t.Y(i);
      r.peakIndex = i;
    }
  }
  r.peakFreq = t.X(r.peakIndex);
  for (size_t k = 2; k < r.bands.size(); ++k)
    detail::FindOuterEdges(t, r, r.bands[k], vmin, vmax);
  const TFilterBand& b20 = r.bands[2];
  if (!b20.left.found)
    return r;
  detail::FindInnerEdges(t, b20, r, r.bands[1]);
  detail::FindInnerEdges(t, b20, r, r.bands[0]);
  detail::FindRipple(t, r);
  return r;
}

template <class P>
TFilterAnalysis AnalyzeFilter(const std::vector<P>& pts, double vmin, double vmax) {
  return AnalyzeFilter(std::span<const P>(pts), vmin, vmax);
}

// The statistics report: one line per value, each ended by CR LF; frequencies "#,##0" with the
// given thousands separator, levels "#0.0", shape factors "#,##0.0". A block appears when its
// left edge was found; a value that needs an edge the search did not find reads "not found".
// Empty when the left 20 dB edge was not found. Throws rf::ArithmeticError when a shape factor
// would divide by a zero 3 dB width.
std::string FilterReport(const TFilterAnalysis& a, std::string_view thousandsSep);

// Markers the analysis adds to the graph: (edge frequency, peak - level) for every found edge
// of every reported block.
std::vector<std::pair<double, double>> FilterMarkers(const TFilterAnalysis& a);

// ---- Readout line and marker labels -----------------------------------------------------------

// During a measuring drag from A to B: "Δ 1,234Hz, 3.5dB".
std::string MeasureReadout(double ax, double ay, double bx, double by,
                           std::string_view thousandsSep);
// The mouse position: "7,050,000Hz, -3.2dB" (also when the values are SWR).
std::string PointReadout(double x, double y, std::string_view thousandsSep);
// VNA mode without measured data: "Frequency: 7,050,000Hz".
std::string FrequencyReadout(double x, std::string_view thousandsSep);
// VNA mode with the last VNA sweep (start and step in Hz, one impedance per point): the values
// of the point nearest to x, the first or last point beyond the ends. Throws rf::Error when no
// point can be chosen (no data, a step of 0 away from the start); the caller keeps the old line.
std::string VnaReadout(double x, int32_t rangeStart, int32_t step, std::span<const TRectComplex> RX,
                       const TImpedanceSettings& settings, std::string_view thousandsSep);
// A marker label: "7,050,000Hz, -3.2dB"; without "dB" for SWR tracks and in VNA mode.
std::string MarkerLabel(double x, double y, bool withDb, std::string_view thousandsSep);

} // namespace rf
