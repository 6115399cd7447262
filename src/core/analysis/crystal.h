#pragma once
// Quartz crystals measured by transmission sweeps: the per-crystal record with its derived
// resonances, the crystal list with its shared sweep range and its .cdat file, and the search
// for groups of closely matched crystals (ladder filters need matched crystals).
//
// Everything here is plain data and arithmetic; the crystal window shows and edits it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

// Distance of two crystals that cannot be compared (sweeps of different lengths), and of a
// crystal to itself.
inline constexpr double kNoDistance = std::numeric_limits<double>::max();
// Start value of every largest-distance search (smallest positive normal double).
inline constexpr double kMinDistance = std::numeric_limits<double>::min();
// Holder capacitance used when the Cp text cannot be read, pF.
inline constexpr double kDefaultCpPf = 3.0;

// One measured crystal.
struct TQParam {
  int32_t Fs = 0;           // index into Resp of the highest level: series resonance
  int32_t Fp = 0;           // index of the lowest level: parallel resonance
  double Vs = 0.0;          // Resp[Fs], dB
  double Vp = 0.0;          // Resp[Fp], dB
  std::string Group;        // group name; empty = in no group
  std::vector<double> Resp; // level of every sweep point in dB, point 0 at FMin

  // Derives Fs, Fp, Vs and Vp from Resp; the first of equal extremes wins. An empty Resp
  // gives all zeros.
  void Process();
  // One line of the crystal data file: Group, then ";" + level for every point.
  std::string ToString() const;
  // Fills the record from such a line and processes it. A line with fewer than two fields
  // gives an empty record. A level that is not a number throws rf::ConvertError and leaves
  // the record unchanged.
  void FromString(std::string_view text);
};

// Distance measure between two crystals.
enum TCrystalMetric {
  cmFsFp = 0,     // "Fs-Fp metric": |fs1 - fs2| + |fp1 - fp2|, Hz
  cmIntegral = 1, // "Integral metric": root of the summed squared level differences, dB
};

// The crystal list: crystals swept over one shared range, plus the cached distance table of
// the grouping. Every change of the list or of the metric drops the table, so the list is only
// changed through the methods below.
class TCrystalSet {
public:
  int32_t FMin = 0;  // start frequency of every sweep, Hz
  int32_t FMax = 0;  // stop frequency, Hz
  int32_t Count = 0; // sweep steps; a sweep has Count + 1 points

  const std::vector<TQParam>& Items() const { return items_; }
  size_t Size() const { return items_.size(); }

  // ---- Range and derived values ------------------------------------------------------------

  // Frequency of point iFreq on the exact fractional step, Hz. Throws rf::ArithmeticError
  // when Count is 0.
  double FreqIdx2Freq(int32_t iFreq) const;
  // The integer step the device sweeps with: (FMax - FMin) / Count to the nearest integer.
  // Throws rf::ArithmeticError when Count is 0.
  int32_t SweepStep() const;
  // Before a measurement: a list that already holds crystals keeps its range and hands it to
  // the caller's range fields; an empty list adopts the caller's range.
  void AdoptMeasureRange(int32_t& rangeStart, int32_t& rangeStop, int32_t& rangePoints);
  // "Measured from 1 000 000Hz to 2 000 000 Hz. Step count 400".
  std::string MeasureInfoText() const;
  // A detector level as stored in Resp: rounded to two decimals.
  static double StoredLevel(double levelDb);
  // The points of one crystal's sweep as the device measured them: x = FMin + i * SweepStep().
  // Returns (x, y) pairs for the points that exist in Resp, at most Count + 1.
  std::vector<std::pair<double, double>> SweepPoints(const TQParam& q) const;

  // Holder capacitance from the text of the Cp field: 3 pF when it is not a number.
  static double CpFromText(std::string_view text);
  // Motional capacitance in fF and inductance in mH from Fs, Fp and the holder capacitance.
  double Cs(const TQParam& q, double cpPf) const;
  double Ls(const TQParam& q, double cpPf) const;
  // Text of a list cell: columns 0 "#", 1 "Fs", 2 "Fp", 3 "dF", 4 "As", 5 "Cs, fF",
  // 6 "Ls, mH", 7 "Group"; empty for a row or column beyond the list, and for the frequency
  // columns while Count is 0.
  std::string CellText(size_t row, int column, double cpPf) const;

  // ---- List changes (each drops the distance table) -----------------------------------------

  void AddItem(TQParam q);
  void SetItems(std::vector<TQParam> items);
  void DeleteItem(size_t index);
  void Erase(); // all crystals; the range stays
  // The group name is not part of the distances: changing it keeps the table.
  void SetGroup(size_t index, std::string group);

  // ---- Files ---------------------------------------------------------------------------------

  // Writes the .cdat file (CR LF, atomically): FMin, FMax, Count, "Cp=" + cpText, crystals.
  void SaveToFile(const std::string& path, std::string_view cpText) const;
  // Reads a .cdat file. A file of two lines or fewer is not a crystal list: returns false and
  // changes nothing. Otherwise the whole file is read first; a malformed line throws
  // rf::ConvertError and changes nothing. On success the list and range are replaced, cpText
  // receives the Cp text ("3" for files without a Cp line) and true is returned.
  bool LoadFromFile(const std::string& path, std::string& cpText);

  // ---- Distances -----------------------------------------------------------------------------

  TCrystalMetric Metric() const { return metric_; }
  void SetMetric(TCrystalMetric metric);
  bool HasDistanceTable() const { return tableBuilt_; }
  // Bytes held by the distance table (n(n-1)/2 doubles once built).
  size_t DistanceTableBytes() const { return distm_.capacity() * sizeof(double); }

  // Distance of two crystals under the current metric; kNoDistance for different sweep lengths.
  double Distance(const TQParam& q1, const TQParam& q2) const;
  // Cached distance of two listed crystals; the whole table is built on first use.
  // kNoDistance for i == j.
  double GetDist(size_t i, size_t j);
  // Largest pairwise distance inside gr; kMinDistance for fewer than two members.
  double GetDiameter(std::span<const size_t> gr);

  // ---- Groups --------------------------------------------------------------------------------

  // Searches GroupSize free crystals whose distances are smallest and names them Title. Every
  // free crystal is tried as seed; a group grows greedily by the free crystal whose largest
  // distance to the members is smallest (lowest index among equals), and a later group
  // replaces the best one only when it is strictly better at every step. An empty title, a
  // size below 2 or too few comparable free crystals marks nothing. Crystals already named
  // Title are freed by the search.
  void CreateGroup(int GroupSize, const std::string& Title);
  // Indices of the crystals of group g, in list order.
  std::vector<size_t> GroupMembers(std::string_view g) const;
  // Adds to g the free crystal that keeps the group's diameter smallest. False when nothing
  // changed (empty name, no free comparable crystal).
  bool IncreaseGroup(std::string_view g);
  // Frees the member whose removal leaves the smallest diameter. False when nothing changed.
  bool DecreaseGroup(std::string_view g);
  // Frees every crystal of g.
  void ClearGroup(std::string_view g);
  // Removes every crystal of g from the list (drops the distance table).
  void DeleteGroupItems(std::string_view g);
  void ClearAllGroups();
  // Default title of the Create Group dialog: "Group_" + a number 0..9999 from the clock,
  // given as a day count with fraction (days since 1899-12-30).
  static std::string DefaultGroupTitle(double dateTime);

private:
  void DropDistances();
  void BuildDistances();
  // Position of pair (i, j), i < j, in the packed upper triangle.
  size_t PairIndex(size_t i, size_t j) const {
    return i * items_.size() - i * (i + 1) / 2 + (j - i - 1);
  }

  std::vector<TQParam> items_;
  TCrystalMetric metric_ = cmFsFp;
  // Upper triangle of the pairwise distance table, row by row: n(n-1)/2 entries.
  std::vector<double> distm_;
  bool tableBuilt_ = false;
};

} // namespace rf
