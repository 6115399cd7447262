/*
 * Keeps the point lists of graph tracks and reports changes that must be repainted to the owning
 * collection. Each TCurve stores its points in insertion order and grows its storage by a quarter
 * at a time. It also caches the extent of its finite values, updating it on appends and rebuilding
 * it lazily once a replacement may have shrunk it. Changes travel from a track's Invalidate or
 * Changed to TCurves::Changed, which calls OnChange. Invalidate is held back while the track's
 * update counter is above zero, while the collection's counter only adds one Changed when it
 * returns to zero.
 */
#include "graph/curves.h"

#include "base/errors.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace rf {

namespace {

// Sweeps append one point at a time to tracks of up to millions of points. Growing by a
// quarter keeps the spare capacity at most 25 % (20 bytes per 16-byte point right after a
// growth, less on average) while the number of reallocations stays logarithmic.
constexpr size_t kMinCapacity = 64;

// Example: capacity 0 jumps to 64, then 64 grows to 80, 100 and 125.
size_t GrownCapacity(size_t capacity) {
  return capacity < kMinCapacity ? kMinCapacity : capacity + capacity / 4;
}

} // namespace

// NaN and infinities skip only the coordinate they are in, so a point with finite X and NaN Y
// still extends the X range. The first finite value sets both min and max; after that a value can
// be below min or above max but not both, so else-if suffices.
void TBounds::Add(const TGraphPoint& p) {
  if (std::isfinite(p.X)) {
    if (!hasX) {
      minX = maxX = p.X;
      hasX = true;
    } else if (p.X < minX) {
      minX = p.X;
    } else if (p.X > maxX) {
      maxX = p.X;
    }
  }
  if (std::isfinite(p.Y)) {
    if (!hasY) {
      minY = maxY = p.Y;
      hasY = true;
    } else if (p.Y < minY) {
      minY = p.Y;
    } else if (p.Y > maxY) {
      maxY = p.Y;
    }
  }
}

TCurve::TCurve(TCurves* collection) : FCollection(collection) {}

// Const but fills the mutable cache: after a stale mark, the first call walks all points once, and
// later calls return at once until the next stale mark.
const TBounds& TCurve::FiniteBounds() const {
  if (boundsStale_) {
    bounds_ = TBounds();
    for (const TGraphPoint& p : pta)
      bounds_.Add(p);
    boundsStale_ = false;
  }
  return bounds_;
}

void TCurve::Assign(const TCurve& source) {
  if (&source == this)
    return;
  SetColor(source.FColor);
  SetThickLine(source.FThickLine);
  SetDetails(source.FDetails);
  FCaption = source.FCaption;
}

void TCurve::AddPoint(double aX, double aY) {
  // Grows by GrownCapacity before push_back needs to, so the quarter step applies instead of the
  // library's own growth.
  if (pta.size() == pta.capacity())
    pta.reserve(GrownCapacity(pta.capacity()));
  pta.push_back({aX, aY});
  // While the cache is stale it is left alone; FiniteBounds later rebuilds it from all points,
  // including this one.
  if (!boundsStale_)
    bounds_.Add(pta.back());
  Invalidate();
}

void TCurve::AddPoints(const std::vector<double>& aX, const std::vector<double>& aY) {
  // Checked before any change, so on a mismatch the track keeps its points.
  if (aX.size() != aY.size())
    throw Error("X and Y arrays have different lengths");
  // One reservation for the whole batch, so the loop's push_backs do not reallocate.
  Reserve(static_cast<int>(pta.size() + aX.size()));
  for (size_t i = 0; i < aX.size(); ++i) {
    pta.push_back({aX[i], aY[i]});
    if (!boundsStale_)
      bounds_.Add(pta.back());
  }
  Invalidate();
}

void TCurve::AddPoints(const std::vector<TGraphPoint>& p) {
  Reserve(static_cast<int>(pta.size() + p.size()));
  pta.insert(pta.end(), p.begin(), p.end());
  if (!boundsStale_)
    for (const TGraphPoint& q : p)
      bounds_.Add(q);
  Invalidate();
}

void TCurve::Reserve(int n) {
  if (n <= 0 || static_cast<size_t>(n) <= pta.capacity())
    return;
  // Repeated small bulk appends grow geometrically like AddPoint; a first or large bulk
  // append gets exactly what it needs.
  size_t want = static_cast<size_t>(n);
  // Example: with capacity 1000, n = 1010 reserves 1250 rather than 1010; with no capacity yet,
  // exactly n is reserved.
  if (pta.capacity() > 0)
    want = std::max(want, GrownCapacity(pta.capacity()));
  pta.reserve(want);
}

void TCurve::ClearPoints() {
  // Swapping with an empty vector frees the storage, which clear() would keep; an empty track has
  // an empty, up-to-date extent.
  std::vector<TGraphPoint>().swap(pta);
  bounds_ = TBounds();
  boundsStale_ = false;
  Invalidate();
}

void TCurve::SetPoints(std::vector<TGraphPoint> p) {
  pta = std::move(p);
  // Marked stale instead of scanned, so loading pays for the extent only when it is first read.
  boundsStale_ = true;
  // Example: 1000 points in a capacity above 1000 + 250 + 64 = 1314 are shrunk, so a little spare
  // room is tolerated.
  if (pta.capacity() > pta.size() + pta.size() / 4 + kMinCapacity)
    pta.shrink_to_fit();
  Invalidate();
}

void TCurve::Sort() {
  // Quicksort on X, middle element as pivot; the smaller part is sorted by recursion and the
  // larger one by the loop, so the stack depth stays logarithmic even on sorted input.
  auto sortRange = [this](auto& self, ptrdiff_t lo, ptrdiff_t hi) -> void {
    while (lo < hi) {
      ptrdiff_t i = lo;
      ptrdiff_t j = hi;
      const double pivot = pta[static_cast<size_t>(lo + (hi - lo) / 2)].X;
      do {
        while (pta[static_cast<size_t>(i)].X < pivot)
          ++i;
        while (pta[static_cast<size_t>(j)].X > pivot)
          --j;
        if (i <= j) {
          if (i != j)
            std::swap(pta[static_cast<size_t>(i)], pta[static_cast<size_t>(j)]);
          ++i;
          --j;
        }
      } while (i <= j);
      // Recursing into the shorter side and looping on the longer one keeps the depth at about
      // log2(n) for n points.
      if (j - lo < hi - i) {
        if (lo < j)
          self(self, lo, j);
        lo = i;
      } else {
        if (i < hi)
          self(self, i, hi);
        hi = j;
      }
    }
  };
  if (pta.size() > 1)
    sortRange(sortRange, 0, static_cast<ptrdiff_t>(pta.size()) - 1);
}

void TCurve::GetPoint(int Index, double& aX, double& aY) const {
  aX = 0;
  aY = 0;
  if (Index >= 0 && Index < Count()) {
    aX = pta[static_cast<size_t>(Index)].X;
    aY = pta[static_cast<size_t>(Index)].Y;
  }
}

TGraphPoint TCurve::GetPoint(int Index) const {
  if (Index >= 0 && Index < Count())
    return pta[static_cast<size_t>(Index)];
  return {};
}

void TCurve::SetPoint(int Index, const TGraphPoint& Value) {
  if (Index < 0 || Index >= Count())
    return;
  TGraphPoint& old = pta[static_cast<size_t>(Index)];
  if (!boundsStale_) {
    // Replacing a point on the edge of the extent may shrink it: find it again when asked.
    const TBounds& b = bounds_;
    // Only a point that lies strictly inside the old extent is replaced in place; adding the new
    // point can only widen the extent.
    if (old.X == b.minX || old.X == b.maxX || old.Y == b.minY || old.Y == b.maxY)
      boundsStale_ = true;
    else
      bounds_.Add(Value);
  }
  old = Value;
}

void TCurve::GetMinMax(double& MinX, double& MaxX, double& MinY, double& MaxY) const {
  if (pta.empty())
    return;
  // Unlike FiniteBounds, this scans every point on each call, non-finite ones included.
  MinX = MaxX = pta[0].X;
  MinY = MaxY = pta[0].Y;
  for (size_t i = 1; i < pta.size(); ++i) {
    const TGraphPoint& p = pta[i];
    if (MinX > p.X)
      MinX = p.X;
    if (MaxX < p.X)
      MaxX = p.X;
    if (MinY > p.Y)
      MinY = p.Y;
    if (MaxY < p.Y)
      MaxY = p.Y;
  }
}

// Unmatched EndUpdate calls are ignored; the call that brings the count back to zero repaints once
// for all held-back changes.
void TCurve::EndUpdate() {
  if (UpdateCnt > 0) {
    --UpdateCnt;
    if (UpdateCnt == 0)
      Invalidate();
  }
}

void TCurve::Invalidate() {
  // A track without a collection reports nothing.
  if (UpdateCnt == 0 && FCollection)
    FCollection->Changed();
}

// Setters report only real changes and ignore the track's update counter.
void TCurve::SetThickLine(int v) {
  if (v != FThickLine) {
    FThickLine = v;
    Changed();
  }
}

void TCurve::SetColor(TColor v) {
  if (v != FColor) {
    FColor = v;
    Changed();
  }
}

void TCurve::SetDetails(bool v) {
  if (v != FDetails) {
    FDetails = v;
    Changed();
  }
}

void TCurve::Changed() {
  if (FCollection)
    FCollection->Changed();
}

// ---- TCurves ---------------------------------------------------------------------------------

TCurve* TCurves::Add() {
  // The new track points back at this collection, so its changes reach OnChange.
  items_.push_back(std::make_unique<TCurve>(this));
  Changed();
  return items_.back().get();
}

TCurve* TCurves::GetItem(int Index) const {
  if (Index < 0 || Index >= Count())
    throw std::out_of_range("Track index out of range");
  return items_[static_cast<size_t>(Index)].get();
}

void TCurves::SetItem(int Index, const TCurve& Value) {
  GetItem(Index)->Assign(Value);
}

void TCurves::Delete(int Index) {
  // Called for its range check: an invalid index throws before erase runs.
  GetItem(Index);
  items_.erase(items_.begin() + Index);
  Changed();
}

void TCurves::Clear() {
  if (items_.empty())
    return;
  items_.clear();
  Changed();
}

void TCurves::Assign(const TCurves& source) {
  if (&source == this)
    return;
  BeginUpdate();
  // Clearing destroys the old tracks, so earlier pointers from GetItem or Last no longer refer to
  // live tracks; the new tracks carry attributes only and no points.
  items_.clear();
  for (const auto& item : source.items_) {
    auto copy = std::make_unique<TCurve>(this);
    copy->Assign(*item);
    items_.push_back(std::move(copy));
  }
  Changed();
  EndUpdate();
}

int TCurves::IndexOf(const TCurve* curve) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == curve)
      return static_cast<int>(i);
  return -1;
}

void TCurves::EndUpdate() {
  if (UpdateCnt > 0) {
    --UpdateCnt;
    if (UpdateCnt == 0)
      Changed();
  }
}

// Calls OnChange regardless of UpdateCnt; only EndUpdate looks at the counter.
void TCurves::Changed() const {
  if (OnChange)
    OnChange();
}

} // namespace rf
