#pragma once
// The impedance analyser's data files: the sweep record with its ".vna.csv" file, the same
// record as a Touchstone 1.1 one-port file (".s1p") for other RF tools, and the list of
// amateur bands shaded on the graph (".bands.dat" beside the program, else built in).

#include <cstdint>
#include <string>
#include <vector>

#include "vna/cplxmath.h"

namespace rf {

// One impedance sweep: point i lies at range_start + i * step Hz. Because step is a whole
// number of hertz the last point may lie slightly below range_stop.
struct TMeasuredData {
  int32_t range_start = 0;           // Hz, frequency of point 0
  int32_t range_stop = 0;            // Hz, requested end of the sweep
  int32_t range_points = 0;          // number of points
  int32_t step = 0;                  // Hz between points
  std::vector<TRectComplex> data;    // corrected impedance per point, ohms
  std::vector<TRectComplex> matched; // seen through the matching network; never saved

  // Frequency of point i in Hz (computed wide: a corrupt record must not overflow).
  int64_t PointFreq(int i) const { return int64_t{range_start} + int64_t{i} * step; }
  // Index of the point nearest to freqHz (halves to the even index), limited to the points
  // of `data`; -1 when data is empty.
  int NearestIndex(double freqHz) const;

  // Writes the ".vna.csv" file atomically: four header lines (range_start, range_stop,
  // range_points, step), then "freq;R;X" for each entry of data, CR LF line ends.
  void SaveToFile(const std::string& FileName) const;

  // Reads a ".vna.csv" file. The point frequencies of the file are not used: they follow
  // from range_start and step. The record changes only when the whole file was read (matched
  // is never touched). Throws "invalid data format" for a point line without exactly three
  // ";"-separated fields or an impossible header, rf::ConvertError for malformed numbers and
  // rf::Error when the file has fewer point lines than range_points.
  void LoadFromFile(const std::string& FileName);

  // Touchstone 1.1 one-port file: "# Hz S RI R <z0>", one line "freq Re(S11) Im(S11)" per
  // point, S11 = (Z - z0) / (Z + z0) from data. Numbers are written in their shortest exact
  // form so that reading the file back gives the same impedances. Atomic, CR LF.
  void SaveTouchstone(const std::string& FileName, double z0) const;

  // Reads a Touchstone 1.x one-port file (any frequency unit, RI, MA or DB format, S
  // parameters, any reference resistance). The frequencies must be whole hertz and evenly
  // spaced, with at least two points; anything else throws rf::Error with the reason and
  // line number and leaves the record unchanged. range_stop becomes the last frequency.
  void LoadTouchstone(const std::string& FileName);
};

// One amateur band shaded on the graph, in Hz.
struct TBand {
  int32_t Lower = 0;
  int32_t Upper = 0;
  friend bool operator==(const TBand&, const TBand&) = default;
};

// The bands shaded when the program has no band file.
const std::vector<TBand>& BuiltInBands();

// Band file lines "lower;upper" (Hz). Lines without exactly two fields are skipped; a field
// that is not an integer reads -1; a band is kept only when 0 < lower < upper. File order.
std::vector<TBand> ParseBandLines(const std::vector<std::string>& lines);

// The band list of the program: the file's bands when it exists (an unreadable file gives
// none), else the built-in list.
std::vector<TBand> LoadBandFile(const std::string& FileName);

} // namespace rf
