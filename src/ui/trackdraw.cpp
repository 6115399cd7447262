/*
 * Turns a track's points into pixel shapes and paints them. BuildTrackShapes maps the points to
 * pixels and groups consecutive points in one column into runs, which become filled rectangles.
 * The joins between runs go to LineSink, which drops segments wholly outside the widened clip and
 * cuts far-off ones with ClipToRect. BuildTrackSquares applies the same column grouping to the
 * point markers and merges close squares. DrawTrack chooses the pen width and square size from the
 * style, then paints runs, lines and squares in that order.
 */
#include "trackdraw.h"

#include "graph/graphscale.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace rf {

namespace {

// Coordinates beyond this are cut before drawing (the rasteriser works in fixed point).
constexpr double kFar = 1 << 20;

// Liang-Barsky: cuts the segment to r; false when nothing of it lies inside.
bool ClipToRect(QPointF& a, QPointF& b, const QRectF& r) {
  // t0 and t1 bound the kept part of a→b as fractions of its length. Each edge either raises t0
  // (entering) or lowers t1 (leaving), and a crossing of the two means the segment misses r.
  double t0 = 0, t1 = 1;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    // This segment is parallel to the edge: it lies wholly outside when its start is beyond the
    // edge, and otherwise this edge cuts nothing.
    if (p[i] == 0) {
      if (q[i] < 0)
        return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      if (t > t1)
        return false;
      if (t > t0)
        t0 = t;
    } else {
      if (t < t0)
        return false;
      if (t < t1)
        t1 = t;
    }
  }
  // Both new ends are computed from the unchanged start, so the start must be copied before a is
  // overwritten.
  const QPointF a0 = a;
  a = QPointF(a0.x() + t0 * dx, a0.y() + t0 * dy);
  b = QPointF(a0.x() + t1 * dx, a0.y() + t1 * dy);
  return true;
}

class LineSink {
public:
  LineSink(const QRect& clip, int pad, std::vector<QLineF>& out)
      : left_(clip.left() - pad), right_(clip.right() + pad), top_(clip.top() - pad),
        bottom_(clip.bottom() + pad), out_(out) {}

  void Add(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    // Both ends lying past the same side of the widened clip means no part of the segment can
    // show.
    if ((x1 < left_ && x2 < left_) || (x1 > right_ && x2 > right_) || (y1 < top_ && y2 < top_) ||
        (y1 > bottom_ && y2 > bottom_))
      return;
    QPointF a(static_cast<double>(x1), static_cast<double>(y1));
    QPointF b(static_cast<double>(x2), static_cast<double>(y2));
    // Only segments with an end beyond kFar are cut exactly; nearer ones are passed on whole.
    if (std::fabs(a.x()) > kFar || std::fabs(a.y()) > kFar || std::fabs(b.x()) > kFar ||
        std::fabs(b.y()) > kFar) {
      if (!ClipToRect(a, b, QRectF(QPointF(left_, top_), QPointF(right_, bottom_))))
        return;
    }
    out_.emplace_back(a, b);
  }

private:
  int64_t left_, right_, top_, bottom_;
  std::vector<QLineF>& out_;
};

// This is only a hint to the processor; without the GCC builtin it does nothing.
inline void Prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// One run of consecutive points in the same pixel column.
struct ColumnRun {
  int64_t x = 0;
  int64_t last = 0, lo = 0, hi = 0;
  int64_t count = 0;
};

} // namespace

bool TPixelMap::Valid() const {
  return std::isfinite(kX) && std::isfinite(kY) && kX > 0 && kY > 0 && std::isfinite(minX) &&
         std::isfinite(minY);
}

QPoint TPixelMap::Map(const TGraphPoint& p) const {
  return QPoint(ClampPx(x0 + NearestPx((p.X - minX) * kX)),
                ClampPx(y0 - NearestPx((p.Y - minY) * kY)));
}

void BuildTrackShapes(const std::vector<TGraphPoint>& pts, const TPixelMap& map, const QRect& clip,
                      int penWidth, bool reduce, TTrackShapes& shapes) {
  shapes.runs.clear();
  shapes.lines.clear();
  if (pts.size() < 2 || !map.Valid())
    return;
  // A pen width of 0 is treated as 1 for the footprint. The sink's pad of w + 2 keeps segments
  // whose thick pen still reaches into clip.
  const int w = std::max(penWidth, 1);
  LineSink sink(clip, w + 2, shapes.lines);
  const double minX = map.minX, kX = map.kX, minY = map.minY, kY = map.kY;
  const int64_t x0 = map.x0, y0 = map.y0;
  auto mapX = [&](const TGraphPoint& p) { return x0 + NearestPx((p.X - minX) * kX); };
  auto mapY = [&](const TGraphPoint& p) { return y0 - NearestPx((p.Y - minY) * kY); };

  if (!reduce) {
    int64_t px = mapX(pts[0]), py = mapY(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) {
      const int64_t x = mapX(pts[i]), y = mapY(pts[i]);
      sink.Add(px, py, x, y);
      px = x;
      py = y;
    }
    return;
  }

  // A run of two or more points covers the pen's footprint from its lowest to its highest
  // point: [x - w/2, x + (w-1)/2] across, [lo - w/2, hi + (w-1)/2] down.
  const int64_t left = clip.left() - w, right = clip.right() + w;
  const int64_t top = clip.top() - w, bottom = clip.bottom() + w;
  auto emitRun = [&](const ColumnRun& r) {
    // A lone point has no segment inside its column, so only runs of two or more points give a
    // rectangle.
    if (r.count < 2 || r.x < left || r.x > right || r.hi < top || r.lo > bottom)
      return;
    // Clamping lo and hi to the widened clip keeps the int height small. For example, w = 3 and a
    // run at x = 10 from y 5 to 9 gives the rectangle (9, 4, 3, 7).
    const int64_t lo = std::max(r.lo, top), hi = std::min(r.hi, bottom);
    shapes.runs.emplace_back(static_cast<int>(r.x - w / 2), static_cast<int>(lo - w / 2), w,
                             static_cast<int>(hi - lo + w));
  };
  shapes.runs.reserve(static_cast<size_t>(clip.width()) + 2);
  shapes.lines.reserve(static_cast<size_t>(clip.width()) + 2);
  ColumnRun run;
  run.x = mapX(pts[0]);
  run.last = run.lo = run.hi = mapY(pts[0]);
  run.count = 1;
  const TGraphPoint* data = pts.data();
  for (size_t i = 1; i < pts.size(); ++i) {
    // The loop is bound by memory, not arithmetic: ask for the points a kilobyte ahead.
    Prefetch(data + i + 64);
    const int64_t x = mapX(data[i]);
    const int64_t y = mapY(data[i]);
    // Same column: widen the run's vertical range and keep the last y, which is where the segment
    // to the next column starts.
    if (x == run.x) {
      run.last = y;
      run.lo = std::min(run.lo, y);
      run.hi = std::max(run.hi, y);
      ++run.count;
      continue;
    }
    emitRun(run);
    // The join from this run's last point to the next column's first point is the only segment
    // stroked between runs.
    sink.Add(run.x, run.last, x, y);
    run.x = x;
    run.last = run.lo = run.hi = y;
    run.count = 1;
  }
  emitRun(run);
}

void BuildTrackSquares(const std::vector<TGraphPoint>& pts, const TPixelMap& map, const QRect& clip,
                       int a, int b, bool reduce, std::vector<QRect>& squares) {
  squares.clear();
  if (pts.size() < 2 || !map.Valid())
    return;
  // size is the square's side. With a = 2 and b = 3, a point at (10, 20) gives the square (8, 18,
  // 5, 5).
  const int size = a + b;
  const int64_t left = clip.left() - size, right = clip.right() + size;
  const int64_t top = clip.top() - size, bottom = clip.bottom() + size;
  auto mapX = [&](const TGraphPoint& p) { return map.x0 + NearestPx((p.X - map.minX) * map.kX); };
  auto mapY = [&](const TGraphPoint& p) { return map.y0 - NearestPx((p.Y - map.minY) * map.kY); };
  auto visible = [&](int64_t x, int64_t y) {
    return x >= left && x <= right && y >= top && y <= bottom;
  };
  if (!reduce) {
    for (size_t i = 1; i < pts.size(); ++i) {
      const int64_t x = mapX(pts[i]), y = mapY(pts[i]);
      if (visible(x, y))
        squares.emplace_back(int(x) - a, int(y) - a, size, size);
    }
    return;
  }
  // Squares in one column overlap or touch where their points are less than a square apart;
  // sorted by y, each group of them is one rectangle.
  std::vector<int64_t> ys;
  auto flush = [&](int64_t x) {
    if (ys.empty())
      return;
    std::sort(ys.begin(), ys.end());
    int64_t from = ys[0], to = ys[0];
    // k runs one past the end, so the last group is emitted by the same branch as the others.
    for (size_t k = 1; k <= ys.size(); ++k) {
      // Sorted ys within size of the group's current end join the group. With size 5, ys 3, 7 and
      // 20 give a rectangle from 3 of height 9 and a separate square at 20.
      if (k < ys.size() && ys[k] <= to + size) {
        to = ys[k];
        continue;
      }
      squares.emplace_back(int(x) - a, int(from) - a, size, int(to - from) + size);
      if (k < ys.size())
        from = to = ys[k];
    }
    ys.clear();
  };
  // INT64_MIN means no column yet; the first flush finds ys empty and emits nothing.
  int64_t runX = INT64_MIN;
  for (size_t i = 1; i < pts.size(); ++i) {
    const int64_t x = mapX(pts[i]), y = mapY(pts[i]);
    if (x != runX) {
      flush(runX);
      runX = x;
    }
    // The column changes even for invisible points, so a group never spans two columns.
    if (visible(x, y))
      ys.push_back(y);
  }
  flush(runX);
}

void DrawTrack(QPainter& p, const std::vector<TGraphPoint>& pts, const TPixelMap& map,
               const QRect& clip, const TTrackStyle& style, bool reduce) {
  if (pts.size() < 2 || !map.Valid())
    return;
  int penWidth = style.thickLine;
  int a = 0, b = 0;
  if (style.squares) {
    // Thick tracks with squares get squares of thickLine pixels, split into a = half and b = the
    // rest (7 gives 3 and 4), joined by one-pixel lines. Thin tracks get 5-pixel squares.
    if (style.thickLine > 1) {
      a = style.thickLine / 2;
      b = style.thickLine - a;
      penWidth = 1;
    } else {
      a = 2;
      b = 3;
    }
  }
  QPen pen(style.color);
  pen.setWidth(std::max(penWidth, 0));
  pen.setCapStyle(Qt::SquareCap);
  p.setPen(pen);
  TTrackShapes shapes;
  BuildTrackShapes(pts, map, clip, penWidth, reduce, shapes);
  for (const QRect& r : shapes.runs)
    p.fillRect(r, style.color);
  if (!shapes.lines.empty())
    p.drawLines(shapes.lines.data(), static_cast<int>(shapes.lines.size()));
  if (style.squares) {
    std::vector<QRect> squares;
    BuildTrackSquares(pts, map, clip, a, b, reduce, squares);
    for (const QRect& r : squares)
      p.fillRect(r, style.color);
  }
}

} // namespace rf
