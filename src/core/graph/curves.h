#pragma once
// Track data of the graph control: points, tracks and the track collection.
//
// The collection belongs to a graph widget, but this code knows nothing about widgets: the
// owner installs a repaint callback (TCurves::OnChange) and the tracks call it whenever a
// change must become visible. Tools without a GUI use the same classes with no callback.
//
// Threads: none of these classes locks anything. Tracks are read by the painting code on the
// GUI thread, so worker threads must not touch them directly; the graph widget offers a queued
// path for points produced on other threads (TGraphM::AddPointQueued).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rf {

// One value on the graph: X (hertz in both programs) and Y (dB, SWR, ohms, ... per track).
struct TGraphPoint {
  double X = 0;
  double Y = 0;
  friend bool operator==(const TGraphPoint&, const TGraphPoint&) = default;
};

// The Y axis a track is scaled against.
enum TAxis : uint8_t { axLeft = 0, axRight = 1 };

// The extent of a track's finite values (NaN and infinities are left out).
struct TBounds {
  bool hasX = false, hasY = false;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  void Add(const TGraphPoint& p);
};

// Colour as red + 256 * green + 65536 * blue; values with the top byte set name system
// colours and are kept as they are.
using TColor = int32_t;

class TCurves;

// One track: drawing attributes and its points in the order they were added.
class TCurve {
public:
  explicit TCurve(TCurves* collection = nullptr);
  TCurve(const TCurve&) = delete;
  TCurve& operator=(const TCurve&) = delete;

  // Copies Color, ThickLine and Details (through their setters) and Caption; the points,
  // Visible and Axis of this track stay as they are.
  void Assign(const TCurve& source);

  // Points. AddPoint/AddPoints/ClearPoints request a repaint (Invalidate); Sort and SetPoint
  // do not.
  int Count() const { return static_cast<int>(pta.size()); }
  void AddPoint(double aX, double aY);
  // Throws rf::Error "X and Y arrays have different lengths" (and appends nothing) when the
  // two arrays differ in length.
  void AddPoints(const std::vector<double>& aX, const std::vector<double>& aY);
  void AddPoints(const std::vector<TGraphPoint>& p);
  void ClearPoints();
  // Replaces all points at once (loading), then Invalidate.
  void SetPoints(std::vector<TGraphPoint> p);
  void Sort();
  // Out-of-range indices read as (0, 0).
  void GetPoint(int Index, double& aX, double& aY) const;
  TGraphPoint GetPoint(int Index) const;
  // Out-of-range indices are ignored.
  void SetPoint(int Index, const TGraphPoint& Value);
  // With no points the outputs keep what the caller put there.
  void GetMinMax(double& MinX, double& MaxX, double& MinY, double& MaxY) const;
  // Extent of the finite values, kept up to date as points are appended (the graph reads it
  // on every paint, so a paint never walks all points just to find the ranges).
  const TBounds& FiniteBounds() const;
  // Direct read access for drawing and analysis.
  const std::vector<TGraphPoint>& Points() const { return pta; }
  // Makes room for n points in one allocation (loading, bulk appends).
  void Reserve(int n);

  // Holds back the repaint requests of AddPoint & co. until the matching EndUpdate.
  void BeginUpdate() { ++UpdateCnt; }
  void EndUpdate();
  // Asks the owner to repaint unless an update is in progress.
  void Invalidate();

  // Attributes. Color, ThickLine and Details repaint when changed; Caption, Visible and Axis
  // are plain stores (the host repaints after changing them).
  int ThickLine() const { return FThickLine; }
  void SetThickLine(int v);
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  bool Details() const { return FDetails; }
  void SetDetails(bool v);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string v) { FCaption = std::move(v); }
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  TAxis Axis() const { return FAxis; }
  void SetAxis(TAxis v) { FAxis = v; }

  TCurves* Collection() const { return FCollection; }

private:
  friend class TCurves;
  void Changed();

  int FThickLine = 1;
  TColor FColor = 0;
  bool FDetails = false;
  std::string FCaption;
  bool FVisible = true;
  int UpdateCnt = 0;
  TAxis FAxis = axLeft;
  std::vector<TGraphPoint> pta;
  TCurves* FCollection = nullptr;
  mutable TBounds bounds_;
  mutable bool boundsStale_ = false;
};

// The tracks of one graph, indexed from 0 in insertion order. Owns its tracks.
class TCurves {
public:
  TCurves() = default;
  TCurves(const TCurves&) = delete;
  TCurves& operator=(const TCurves&) = delete;

  // Called after every change that must be repainted: tracks added or removed, a track's
  // Color/ThickLine/Details changed, points added outside a track's BeginUpdate/EndUpdate.
  std::function<void()> OnChange;

  int Count() const { return static_cast<int>(items_.size()); }
  TCurve* Add();
  // Index must be valid (0 <= Index < Count); anything else is a programming error and
  // throws std::out_of_range.
  TCurve* GetItem(int Index) const;
  TCurve* operator[](int Index) const { return GetItem(Index); }
  // Assigns Value onto the existing track Index (TCurve::Assign).
  void SetItem(int Index, const TCurve& Value);
  void Delete(int Index);
  void Clear();
  // Replaces all tracks by new ones assigned from the source's tracks (attributes only).
  void Assign(const TCurves& source);
  // Position of the track in the collection, -1 when it is not one of ours.
  int IndexOf(const TCurve* curve) const;
  TCurve* Last() const { return items_.empty() ? nullptr : items_.back().get(); }

  // A nesting counter of its own: it does not hold back the tracks' repaint requests; the
  // final EndUpdate repaints.
  void BeginUpdate() { ++UpdateCnt; }
  void EndUpdate();

  // Reports a change to the owner (OnChange).
  void Changed() const;

private:
  std::vector<std::unique_ptr<TCurve>> items_;
  int UpdateCnt = 0;
};

} // namespace rf
