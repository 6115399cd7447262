/*
 * Keeps a list of measured crystal responses, each a group title plus sampled levels, and derives
 * per-crystal figures from the extreme points of each curve. TQParam::Process records the index
 * and level of the maximum and the minimum of the curve, and TCrystalSet maps those indices to
 * hertz through the sweep range FMin, FMax and Count. The set saves and loads itself as a range
 * header plus one semicolon line per crystal. It keeps a lazily built triangular table of pairwise
 * distances, which every list or metric change drops. The group functions read that table to
 * choose sets of crystals whose largest pairwise distance is small, and mark the members by
 * writing a title into Group.
 */
#include "analysis/crystal.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "text/numtext.h"

namespace rf {

namespace {

constexpr double kTwoPi = 6.283185307179586477;

// Root of the summed squared level differences. Four partial sums let the compiler keep
// several additions in flight; the table of 1000 crystals is half a million of these.
double IntegralDistance(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = a.size();
  const double* pa = a.data();
  const double* pb = b.data();
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const double d0 = pa[k] - pb[k], d1 = pa[k + 1] - pb[k + 1];
    const double d2 = pa[k + 2] - pb[k + 2], d3 = pa[k + 3] - pb[k + 3];
    s0 += d0 * d0;
    s1 += d1 * d1;
    s2 += d2 * d2;
    s3 += d3 * d3;
  }
  // Tail loop for the n % 4 leftover samples: n = 10 runs the four-way loop for k = 0 and 4, then
  // here for k = 8 and 9. Reads b at a's length, so callers must pass equal sizes, as Distance
  // checks.
  for (; k < n; ++k) {
    const double d = pa[k] - pb[k];
    s0 += d * d;
  }
  return std::sqrt((s0 + s1) + (s2 + s3));
}

} // namespace

// ---- TQParam ----------------------------------------------------------------------------------

void TQParam::Process() {
  // An empty curve leaves both indices 0 and both levels 0.
  Fs = Fp = 0;
  if (Resp.empty()) {
    Vs = Vp = 0.0;
    return;
  }
  // Strict comparisons keep the first index on ties, so a flat curve leaves both Fs and Fp at 0.
  double mx = Resp[0], mn = Resp[0];
  for (size_t i = 1; i < Resp.size(); ++i) {
    if (Resp[i] < mn) {
      mn = Resp[i];
      Fp = static_cast<int32_t>(i);
    }
    if (Resp[i] > mx) {
      mx = Resp[i];
      Fs = static_cast<int32_t>(i);
    }
  }
  Vs = Resp[static_cast<size_t>(Fs)];
  Vp = Resp[static_cast<size_t>(Fp)];
}

std::string TQParam::ToString() const {
  std::string line = Group;
  for (double v : Resp) {
    line += ';';
    line += text::FloatToStr(v);
  }
  return line;
}

void TQParam::FromString(std::string_view line) {
  // Parses into a fresh object and assigns at the end, so a line with fewer than two fields resets
  // this crystal to a default TQParam instead of keeping old data.
  TQParam q;
  const std::vector<std::string> fields = text::Split(line, ';');
  if (fields.size() >= 2) {
    q.Group = fields[0];
    q.Resp.reserve(fields.size() - 1);
    for (size_t i = 1; i < fields.size(); ++i)
      q.Resp.push_back(text::StrToFloat(fields[i]));
    q.Process();
  }
  *this = std::move(q);
}

// ---- Range and derived values ------------------------------------------------------------------

double TCrystalSet::FreqIdx2Freq(int32_t iFreq) const {
  // The index is scaled by span / Count, so a zero step count throws.
  if (Count == 0)
    throw ArithmeticError();
  // In floating point throughout: index times span exceeds 32 bits on wide sweeps.
  const double span = static_cast<double>(static_cast<int64_t>(FMax) - FMin);
  // Example: FMin 10 000 000, FMax 10 010 000, Count 1000, iFreq 250 gives 10 002 500 Hz.
  return FMin + static_cast<double>(iFreq) * span / Count;
}

int32_t TCrystalSet::SweepStep() const {
  if (Count == 0)
    throw ArithmeticError();
  const double span = static_cast<double>(static_cast<int64_t>(FMax) - FMin);
  // Rounded to a whole hertz, so with a span of 10 000 and Count 3 the step is 3333 and
  // SweepPoints drifts slightly from FreqIdx2Freq.
  return static_cast<int32_t>(text::RoundHalfEven(span / Count));
}

void TCrystalSet::AdoptMeasureRange(int32_t& rangeStart, int32_t& rangeStop, int32_t& rangePoints) {
  // An empty list takes the caller's range; otherwise the caller's values are overwritten with the
  // stored range, so new sweeps match crystals already in the list.
  if (items_.empty()) {
    FMin = rangeStart;
    FMax = rangeStop;
    Count = rangePoints;
  } else {
    rangeStart = FMin;
    rangeStop = FMax;
    rangePoints = Count;
  }
}

std::string TCrystalSet::MeasureInfoText() const {
  return "Measured from " + text::FormatFloat("# ### ##0", FMin) + "Hz to " +
         text::FormatFloat("# ### ##0", FMax) + " Hz. Step count " + text::IntToStr(Count);
}

double TCrystalSet::StoredLevel(double levelDb) {
  // Rounds to hundredths half-even: -3.14159 becomes -314.159, then -314, then -3.14.
  return static_cast<double>(text::RoundHalfEven(levelDb * 100)) / 100;
}

std::vector<std::pair<double, double>> TCrystalSet::SweepPoints(const TQParam& q) const {
  std::vector<std::pair<double, double>> pts;
  const int32_t step = SweepStep();
  // Indices run 0..Count inclusive, hence Count + 1 points; a negative Count counts as 0, and a
  // short response limits the count.
  const size_t n = std::min(q.Resp.size(), static_cast<size_t>(std::max(Count, 0)) + 1);
  pts.reserve(n);
  for (size_t i = 0; i < n; ++i)
    pts.emplace_back(FMin + static_cast<double>(i) * step, q.Resp[i]);
  return pts;
}

double TCrystalSet::CpFromText(std::string_view text) {
  return text::StrToFloatDef(text, kDefaultCpPf);
}

double TCrystalSet::Cs(const TQParam& q, double cpPf) const {
  const double fs = FreqIdx2Freq(q.Fs), fp = FreqIdx2Freq(q.Fp);
  // k is the squared ratio of the minimum frequency to the maximum frequency, minus one; both Cs
  // and Ls depend on it.
  const double k = (fp / fs) * (fp / fs) - 1;
  return cpPf * 1000 * k;
}

double TCrystalSet::Ls(const TQParam& q, double cpPf) const {
  const double fs = FreqIdx2Freq(q.Fs), fp = FreqIdx2Freq(q.Fp);
  const double k = (fp / fs) * (fp / fs) - 1;
  const double w = kTwoPi * fs;
  // cpPf is scaled by 1e-12 before use, and w is the angular frequency at the maximum's index.
  return 1000 / (cpPf * 1e-12 * k * w * w);
}

std::string TCrystalSet::CellText(size_t row, int column, double cpPf) const {
  if (row >= items_.size())
    return {};
  const TQParam& q = items_[row];
  // Columns 0, 4 and 7 need no sweep range, so they are answered before the Count check.
  if (column == 0)
    return text::IntToStr(static_cast<int64_t>(row) + 1);
  if (column == 4)
    return text::FormatFloat("#0.0", -q.Vs);
  if (column == 7)
    return q.Group;
  // The frequency columns need a step: a list loaded with a step count of 0 has none, and its
  // cells stay empty rather than failing every repaint.
  if (Count == 0)
    return {};
  switch (column) {
  case 1:
    return text::FormatFloat("# ### ##0", FreqIdx2Freq(q.Fs));
  case 2:
    return text::FormatFloat("# ### ##0", FreqIdx2Freq(q.Fp));
  case 3:
    return text::FormatFloat("# ### ##0", FreqIdx2Freq(q.Fp) - FreqIdx2Freq(q.Fs));
  case 5:
    return text::FormatFloat("#0.0", Cs(q, cpPf));
  case 6:
    return text::FormatFloat("#0.0", Ls(q, cpPf));
  default:
    return {};
  }
}

// ---- List changes ------------------------------------------------------------------------------

void TCrystalSet::AddItem(TQParam q) {
  items_.push_back(std::move(q));
  // Every change to items_ drops the distance table, because its entries are addressed by item
  // index.
  DropDistances();
}

void TCrystalSet::SetItems(std::vector<TQParam> items) {
  items_ = std::move(items);
  DropDistances();
}

void TCrystalSet::DeleteItem(size_t index) {
  if (index >= items_.size())
    return;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  DropDistances();
}

void TCrystalSet::Erase() {
  items_.clear();
  DropDistances();
}

void TCrystalSet::SetGroup(size_t index, std::string group) {
  // Distances do not depend on Group, so the table is kept.
  if (index < items_.size())
    items_[index].Group = std::move(group);
}

// ---- Files -------------------------------------------------------------------------------------

void TCrystalSet::SaveToFile(const std::string& path, std::string_view cpText) const {
  std::vector<std::string> lines;
  // Layout: FMin, FMax, Count, a Cp= line, then one line per crystal.
  lines.reserve(items_.size() + 4);
  lines.push_back(text::IntToStr(FMin));
  lines.push_back(text::IntToStr(FMax));
  lines.push_back(text::IntToStr(Count));
  lines.push_back("Cp=" + std::string(cpText));
  for (const TQParam& q : items_)
    lines.push_back(q.ToString());
  text::WriteTextLines(path, lines);
}

bool TCrystalSet::LoadFromFile(const std::string& path, std::string& cpText) {
  const std::vector<std::string> lines = text::ReadTextLines(path);
  // Fewer than three lines is rejected before any member changes.
  if (lines.size() <= 2)
    return false;
  const int32_t fmin = text::StrToInt(lines[0]);
  const int32_t fmax = text::StrToInt(lines[1]);
  const int32_t count = text::StrToInt(lines[2]);
  // Older files have no Cp line: their crystals start on line 4 and Cp is the default. A file
  // of just the three range lines is an empty list.
  std::string cp = "3";
  size_t first = 3;
  if (lines.size() > 3 && lines[3].starts_with("Cp=")) {
    cp = lines[3].substr(3);
    first = 4;
  }
  // All crystals are parsed into a local vector before the range and list are replaced.
  std::vector<TQParam> items(lines.size() - first);
  for (size_t i = first; i < lines.size(); ++i)
    items[i - first].FromString(lines[i]);

  FMin = fmin;
  FMax = fmax;
  Count = count;
  SetItems(std::move(items));
  cpText = std::move(cp);
  return true;
}

// ---- Distances ---------------------------------------------------------------------------------

void TCrystalSet::SetMetric(TCrystalMetric metric) {
  // Setting the same metric keeps the built table.
  if (metric == metric_)
    return;
  metric_ = metric;
  DropDistances();
}

void TCrystalSet::DropDistances() {
  distm_.clear();
  // Releases the memory too, which matters for the roughly n²/2 entries of a large list.
  distm_.shrink_to_fit();
  tableBuilt_ = false;
}

double TCrystalSet::Distance(const TQParam& q1, const TQParam& q2) const {
  // Curves of different length get kNoDistance, so they rank as far apart under either metric.
  if (q1.Resp.size() != q2.Resp.size())
    return kNoDistance;
  if (metric_ == cmIntegral)
    return IntegralDistance(q1.Resp, q2.Resp);
  // The other metric sums the absolute hertz gaps of both extreme points, and throws through
  // FreqIdx2Freq when Count is 0.
  return std::abs(FreqIdx2Freq(q1.Fs) - FreqIdx2Freq(q2.Fs)) +
         std::abs(FreqIdx2Freq(q1.Fp) - FreqIdx2Freq(q2.Fp));
}

void TCrystalSet::BuildDistances() {
  const size_t n = items_.size();
  // One entry per unordered pair in row order: for n = 4 the pairs
  // (0,1),(0,2),(0,3),(1,2),(1,3),(2,3) fill entries 0..5; PairIndex has to match this order.
  distm_.assign(n < 2 ? 0 : n * (n - 1) / 2, 0.0);
  size_t k = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      distm_[k++] = Distance(items_[i], items_[j]);
  tableBuilt_ = true;
}

double TCrystalSet::GetDist(size_t i, size_t j) {
  if (!tableBuilt_)
    BuildDistances();
  if (i == j)
    return kNoDistance;
  // The table is symmetric, so the smaller index goes first.
  return i < j ? distm_[PairIndex(i, j)] : distm_[PairIndex(j, i)];
}

double TCrystalSet::GetDiameter(std::span<const size_t> gr) {
  // Groups of fewer than two members return kMinDistance, since no pair is compared.
  double d = kMinDistance;
  for (size_t a = 0; a < gr.size(); ++a)
    for (size_t b = a + 1; b < gr.size(); ++b) {
      const double dist = GetDist(gr[a], gr[b]);
      if (!(d > dist))
        d = dist;
    }
  return d;
}

// ---- Groups ------------------------------------------------------------------------------------

void TCrystalSet::CreateGroup(int GroupSize, const std::string& Title) {
  if (Title.empty() || GroupSize < 2)
    return;
  if (!tableBuilt_)
    BuildDistances();
  const size_t n = items_.size();
  const size_t size = static_cast<size_t>(GroupSize);
  double bestSize = kNoDistance;
  std::vector<size_t> best;
  std::vector<size_t> cur;
  // far[i]: largest distance of free crystal i to the members grown so far. Kept up to date
  // member by member instead of rescanning all members for every candidate.
  std::vector<double> far(n);

  // Each free crystal is tried as a seed. The group grows greedily, always taking the free crystal
  // whose farthest distance to the members is smallest. Since far only grows and each step takes
  // the minimum, stepBest never decreases, so lastStep ends as the group's diameter.
  for (size_t s = 0; s < n; ++s) {
    if (items_[s].Group.empty()) {
      items_[s].Group = Title;
      cur.assign(1, s);
      for (size_t i = 0; i < n; ++i)
        far[i] = std::max(kMinDistance, GetDist(i, s));
      double lastStep = 0;
      bool grown = true;
      while (cur.size() < size) {
        double stepBest = kNoDistance;
        size_t slot = n;
        for (size_t i = 0; i < n; ++i)
          if (items_[i].Group.empty() && stepBest > far[i]) {
            stepBest = far[i];
            slot = i;
          }
        // This branch cannot beat the best group any more (or found no candidate at all).
        if (!(stepBest < bestSize)) {
          grown = false;
          break;
        }
        lastStep = stepBest;
        items_[slot].Group = Title;
        cur.push_back(slot);
        for (size_t i = 0; i < n; ++i) {
          const double d = GetDist(i, slot);
          if (d > far[i])
            far[i] = d;
        }
      }
      // Only a group that reached the full size counts; too few free crystals leave stepBest at
      // kNoDistance and stop the branch.
      if (grown) {
        best = cur;
        bestSize = lastStep;
      }
    }
    // Untags every crystal with Title after each seed, including any that carried Title before the
    // call, so each seed starts from the same free set.
    for (TQParam& q : items_)
      if (q.Group == Title)
        q.Group.clear();
  }
  // If no seed reached the full size, best is empty and nothing is tagged.
  for (size_t i : best)
    items_[i].Group = Title;
}

std::vector<size_t> TCrystalSet::GroupMembers(std::string_view g) const {
  std::vector<size_t> members;
  if (g.empty())
    return members;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Group == g)
      members.push_back(i);
  return members;
}

bool TCrystalSet::IncreaseGroup(std::string_view g) {
  std::vector<size_t> trial = GroupMembers(g);
  if (trial.empty())
    return false;
  // The last slot is reused for each free candidate in turn.
  trial.push_back(0);
  double bestDiameter = kNoDistance;
  size_t chosen = items_.size();
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i].Group.empty())
      continue;
    trial.back() = i;
    const double d = GetDiameter(trial);
    // Strict comparison keeps the lowest index among equal diameters.
    if (bestDiameter > d) {
      bestDiameter = d;
      chosen = i;
    }
  }
  // False when no crystal is free or no candidate beats kNoDistance.
  if (chosen == items_.size())
    return false;
  items_[chosen].Group = std::string(g);
  return true;
}

bool TCrystalSet::DecreaseGroup(std::string_view g) {
  const std::vector<size_t> members = GroupMembers(g);
  if (members.empty())
    return false;
  double bestDiameter = kNoDistance;
  size_t chosen = members.size();
  std::vector<size_t> trial;
  // Tries removing each member and keeps the removal that leaves the smallest diameter; a single
  // member leaves an empty trial of kMinDistance and is removed.
  for (size_t p = 0; p < members.size(); ++p) {
    trial = members;
    trial.erase(trial.begin() + static_cast<std::ptrdiff_t>(p));
    const double d = GetDiameter(trial);
    if (bestDiameter > d) {
      bestDiameter = d;
      chosen = p;
    }
  }
  if (chosen == members.size())
    return false;
  items_[members[chosen]].Group.clear();
  return true;
}

void TCrystalSet::ClearGroup(std::string_view g) {
  for (size_t i : GroupMembers(g))
    items_[i].Group.clear();
}

void TCrystalSet::DeleteGroupItems(std::string_view g) {
  if (g.empty())
    return;
  std::erase_if(items_, [g](const TQParam& q) { return q.Group == g; });
  // Removal shifts indices, so the table is dropped; the group-clearing functions only edit titles
  // and keep it.
  DropDistances();
}

void TCrystalSet::ClearAllGroups() {
  for (TQParam& q : items_)
    q.Group.clear();
}

std::string TCrystalSet::DefaultGroupTitle(double dateTime) {
  // Uses the fractional part of dateTime² · 1000: a fraction of 0.25 gives "Group_2500".
  const double sq = dateTime * dateTime * 1000;
  const double frac = sq - std::trunc(sq);
  return "Group_" + text::IntToStr(static_cast<int64_t>(std::trunc(frac * 10000)));
}

} // namespace rf
