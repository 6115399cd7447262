#pragma once
// Drawing one track fast. A dense track has many points per pixel column; drawing every
// segment with a thick pen costs seconds for 100 000 points, so the track is first reduced:
// consecutive points that fall into the same pixel column are replaced by the first, the
// lowest, the highest and the last of them (lowest and highest in the order they occurred).
// All segments inside one column are vertical, so the reduced polyline covers exactly the same
// pixels as the full one. The segments are then drawn with QPainter::drawLines, which strokes
// each one separately instead of building one huge outline path.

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

// The segments of the polyline through the mapped points. Segments lying wholly outside clip
// widened by pad pixels are left out; segments with far-away ends are cut at that widened
// rectangle so that the rasteriser never sees huge coordinates. reduce = false keeps every
// segment (used to check the reduction).
void BuildTrackLines(const std::vector<TGraphPoint>& pts, const TPixelMap& map, const QRect& clip,
                     int pad, bool reduce, std::vector<QLineF>& lines);

// The point squares of a track: for every point after the first, the square from
// (x - a, y - a) to (x + b, y + b), right and bottom edge exclusive; repeated positions once.
void BuildTrackSquares(const std::vector<TGraphPoint>& pts, const TPixelMap& map,
                       const QRect& clip, int a, int b, std::vector<QRect>& squares);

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
