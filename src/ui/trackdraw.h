#pragma once
// Drawing one track fast. A dense track has many points per pixel column; stroking every
// segment with a thick pen costs seconds for 100 000 points. So the track is reduced first:
// consecutive points that fall into the same pixel column form a run, and all segments inside
// a run are vertical, so together they cover exactly the rectangle a w-pixel pen leaves along
// the run's lowest to highest point. That rectangle is filled directly; only the segments from
// one run to the next are stroked (QPainter::drawLines, each segment on its own, never one
// huge outline path). The result is pixel for pixel what stroking every segment with a square-
// capped pen gives.

#include "graph/curves.h"

#include <QColor>
#include <QLineF>
#include <QPoint>
#include <QRect>
#include <vector>

class QPainter;

namespace rf {

// Value to pixel: x = x0 + nearest((X - minX) * kX), y = y0 - nearest((Y - minY) * kY).
struct TPixelMap {
  double minX = 0;
  double kX = 1;
  int x0 = 0;
  double minY = 0;
  double kY = 1;
  int y0 = 0;
  // False when a scale factor is not a finite positive number (empty or inverted range):
  // nothing can be placed on such an axis.
  bool Valid() const;
  QPoint Map(const TGraphPoint& p) const;
};

// What a track is drawn with: rectangles (the pen's footprint along each run) and segments.
struct TTrackShapes {
  std::vector<QRect> runs;
  std::vector<QLineF> lines;
};

// The shapes of the polyline through the mapped points, drawn with a pen of penWidth pixels
// (0 or 1: a one-pixel line). Shapes lying wholly outside clip widened by the pen are left out;
// segments with far-away ends are cut at that widened rectangle so that the rasteriser never
// sees huge coordinates. reduce = false gives every segment as a line (used to check the
// reduction).
void BuildTrackShapes(const std::vector<TGraphPoint>& pts, const TPixelMap& map, const QRect& clip,
                      int penWidth, bool reduce, TTrackShapes& shapes);

// The point squares of a track: for every point after the first, the square from
// (x - a, y - a) to (x + b, y + b), right and bottom edge exclusive. reduce merges the squares
// of each run of points in one pixel column into the few rectangles they cover together;
// reduce = false gives every square.
void BuildTrackSquares(const std::vector<TGraphPoint>& pts, const TPixelMap& map, const QRect& clip,
                       int a, int b, bool reduce, std::vector<QRect>& squares);

struct TTrackStyle {
  QColor color;
  int thickLine = 1;
  bool squares = false; // the graph's or the track's Details
};

// Draws a track with more than one point: with squares, thin lines (width 1 when the track is
// thicker than 1) plus squares of ThickLine pixels (5 for thin tracks); without, lines of
// ThickLine pixels. The painter's clip is the caller's business.
void DrawTrack(QPainter& p, const std::vector<TGraphPoint>& pts, const TPixelMap& map,
               const QRect& clip, const TTrackStyle& style, bool reduce = true);

} // namespace rf
