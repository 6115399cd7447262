/*
 * Converts graph markers and tracks to and from the key=value lines of track text. Saving walks
 * the curves in order and writes four numbered keys per track. Loading first indexes the lines by
 * lowercase key in KeyIndex, then parses every track into ParsedTrack values, and only then
 * touches markers and curves. A conversion error thrown midway therefore leaves the graph as it
 * was. Markers and tracks share the point-list format through PointListToText and
 * PointListFromText.
 */
#include "graph/tracktext.h"

#include "text/numtext.h"

#include <memory>
#include <unordered_map>

namespace rf {

namespace {

std::string Lower(std::string_view s) {
  return text::ToLowerAscii(s);
}

// Key lookup over the lines: the text before the first "=" names the key, compared without
// regard to case, and the first line with a key wins. Built once, so a file with many tracks
// is read in linear time.
class KeyIndex {
public:
  explicit KeyIndex(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos)
        continue;
      // The map stores views into `lines`, so the index is only valid while that vector lives
      // unchanged.
      std::string_view value(line);
      // try_emplace never overwrites, which is what makes the first line with a given key win.
      index_.try_emplace(Lower(std::string_view(line).substr(0, eq)), value.substr(eq + 1));
    }
  }
  // Empty when the key is missing.
  std::string_view Value(std::string_view key) const {
    const auto it = index_.find(Lower(key));
    return it == index_.end() ? std::string_view() : it->second;
  }

private:
  std::unordered_map<std::string, std::string_view> index_;
};

struct ParsedTrack {
  TColor color = 0;
  TAxis axis = axLeft;
  std::string caption;
  std::vector<TGraphPoint> points;
};

std::string OneLine(const std::string& caption) {
  std::string s = caption;
  for (char& c : s)
    if (c == '\r' || c == '\n')
      c = ' ';
  return s;
}

} // namespace

std::string PointListToText(const std::vector<TGraphPoint>& points) {
  std::string s;
  s.reserve(points.size() * 24);
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0)
      s += ';';
    s += text::FloatToStr(points[i].X);
    s += '/';
    s += text::FloatToStr(points[i].Y);
  }
  return s;
}

std::vector<TGraphPoint> PointListFromText(std::string_view text) {
  std::vector<TGraphPoint> points;
  if (text.empty())
    return points;
  // Counting semicolons sizes the vector exactly. For example, "1/2;3/4;" has two semicolons and
  // yields three points, and the empty last segment keeps the default point.
  size_t segments = 1;
  for (char c : text)
    segments += c == ';';
  points.reserve(segments);
  size_t pos = 0;
  while (true) {
    const size_t end = text.find(';', pos);
    const std::string_view seg =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    TGraphPoint p;
    const size_t slash = seg.find('/');
    // A segment with no slash or with two, such as "1/2/3", keeps the default point instead of
    // being parsed.
    if (slash != std::string_view::npos && seg.find('/', slash + 1) == std::string_view::npos) {
      p.X = text::StrToFloat(seg.substr(0, slash));
      p.Y = text::StrToFloat(seg.substr(slash + 1));
    }
    points.push_back(p);
    if (end == std::string_view::npos)
      break;
    pos = end + 1;
  }
  return points;
}

void SaveTracksToStrings(const std::vector<TGraphPoint>& markers, const TCurves& curves,
                         std::vector<std::string>& S) {
  S.push_back("Markers=" + PointListToText(markers));
  S.push_back("TrackCount=" + text::IntToStr(curves.Count()));
  for (int i = 0; i < curves.Count(); ++i) {
    const TCurve& c = *curves.GetItem(i);
    const std::string n = text::IntToStr(i);
    S.push_back("Track_" + n + "=" + PointListToText(c.Points()));
    S.push_back("TrackColor_" + n + "=" + text::IntToStr(c.Color()));
    S.push_back("TrackAxis_" + n + "=" + (c.Axis() == axLeft ? "0" : "1"));
    S.push_back("TrackTitle_" + n + "=" + OneLine(c.Caption()));
  }
}

void LoadTracksFromStrings(const std::vector<std::string>& S, std::vector<TGraphPoint>& markers,
                           TCurves& curves) {
  const KeyIndex keys(S);
  std::vector<TGraphPoint> newMarkers = PointListFromText(keys.Value("Markers"));
  int32_t count = 0;
  // A TrackCount that fails to parse or is negative gives zero tracks. Track keys numbered at or
  // above count are never read.
  if (!text::TryStrToInt(keys.Value("TrackCount"), count) || count < 0)
    count = 0;

  std::vector<ParsedTrack> tracks;
  for (int32_t i = 0; i < count; ++i) {
    const std::string n = text::IntToStr(i);
    ParsedTrack t;
    // This read has no fallback, so a missing or bad colour throws here, before any marker or
    // curve is touched.
    t.color = text::StrToInt(keys.Value("TrackColor_" + n));
    int32_t axis = 0;
    if (!text::TryStrToInt(keys.Value("TrackAxis_" + n), axis))
      axis = 0;
    t.axis = axis == 0 ? axLeft : axRight;
    t.caption = std::string(keys.Value("TrackTitle_" + n));
    t.points = PointListFromText(keys.Value("Track_" + n));
    tracks.push_back(std::move(t));
  }

  // Everything parsed: now change the graph.
  markers = std::move(newMarkers);
  // Add appends, so loaded tracks follow the existing ones. Each curve's BeginUpdate/EndUpdate
  // pair closes before the next Add.
  curves.BeginUpdate();
  for (ParsedTrack& t : tracks) {
    TCurve* c = curves.Add();
    c->BeginUpdate();
    c->SetThickLine(3);
    c->SetColor(t.color);
    c->SetAxis(t.axis);
    c->SetCaption(std::move(t.caption));
    c->SetPoints(std::move(t.points));
    c->EndUpdate();
  }
  curves.EndUpdate();
}

} // namespace rf
