#pragma once
// The main window's picture of the impedance: the three curves (SWR, R, X) of the session's
// last sweep, through the matching network when it is applied, the shading where the SWR is
// below 2, the markers, the readout under the pointer, and the graph's files. Also takes the
// points of a running sweep from the runner's worker in batches. GUI thread only, except
// TPointBatch::Add.

#include <QPoint>
#include <QString>
#include <mutex>
#include <utility>
#include <vector>

#include "vna/cplxmath.h"

namespace rf {
class TGraphM;
}

namespace rf::ohmfinch {

class TSession;

// Corrected points on their way from the runner's worker to the window: the worker adds, the
// window takes them all at once. One queued call is posted for as many points as arrive before
// the window takes them, so a fast device cannot flood the event queue.
struct TPointBatch {
  std::mutex m;
  std::vector<std::pair<int, TRectComplex>> points; // guarded by m
  bool posted = false;                              // guarded by m

  // Worker side; returns whether the caller must post the window's take.
  bool Add(int index, const TRectComplex& z) {
    std::lock_guard lock(m);
    points.emplace_back(index, z);
    const bool post = !posted;
    posted = true;
    return post;
  }
  std::vector<std::pair<int, TRectComplex>> Take() {
    std::lock_guard lock(m);
    posted = false;
    return std::move(points);
  }
};

class TImpedanceView {
public:
  TImpedanceView(TSession& session, TGraphM& graph);

  // The band shading (from the band file, else the built-in bands) and the three curves.
  void SetUp(const QString& bandsPath);
  // Until the first sweep the empty graph shows the range and the axes a sweep starts with.
  void ShowEmptyRange();
  // Before a sweep: a new range clears the curves and sets the axes a sweep starts with.
  void PrepareSweep(bool needClear);
  // Puts the points of `batch` into the session's data and onto the curves (appended for a
  // new range, replaced in place for the same range again).
  void TakePoints(TPointBatch& batch, bool needClear);
  // The curves from the session's data (the curves' visibility is the window's).
  void ShowMeasuredData();
  // The SWR < 2 shading (when `swrLimit`) and the markers' heights.
  void HiliteGraph(bool swrLimit);

  QString ReadoutText(double freqHz) const;
  QString MarkerText(int index) const;
  // Adds or removes a marker at a point of the graph widget (the double-click action).
  void ToggleMarkerAt(QPoint pos);

  // ".vna.csv" or ".s1p"; loading sets the session's range from the file. Throws the error.
  void LoadTracks(const QString& fileName);
  void SaveTracks(const QString& fileName) const;
  // JPEG or PNG by the name's suffix, written atomically. Throws the error.
  void SaveImage(const QString& fileName) const;

private:
  TRectComplex DisplayedZ(int index) const; // data, through the network when applied

  TSession& session_;
  TGraphM& graph_;
};

} // namespace rf::ohmfinch
