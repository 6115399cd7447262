#pragma once
// The track text: markers and tracks of a graph as "key=value" lines. It is the body of the
// track files (.trk) both programs write and read, so the layout is fixed:
//
//   Markers=<point list>
//   TrackCount=<n>
//   Track_<i>=<point list>        for i = 0 .. n-1, four lines per track
//   TrackColor_<i>=<colour as signed decimal>
//   TrackAxis_<i>=<0 left | 1 right>
//   TrackTitle_<i>=<caption>
//
// A point list is "X/Y;X/Y;..." with numbers in the general format (15 significant digits,
// "." as separator), empty for no points. Line width, Details and Visible are not stored;
// loaded tracks get width 3, are visible and have Details off.

#include "graph/curves.h"

#include <string>
#include <string_view>
#include <vector>

namespace rf {

// Appends the markers and all tracks to S (S is not cleared). Line breaks in a caption cannot
// be represented in a line-based file; they are written as spaces.
void SaveTracksToStrings(const std::vector<TGraphPoint>& markers, const TCurves& curves,
                         std::vector<std::string>& S);

// Reads markers and tracks from S. The whole text is parsed before anything changes: on a bad
// number it throws rf::ConvertError ("'<text>' is not a valid floating point value", or
// "... integer value" for a track colour, also when the colour line is missing) and leaves
// markers and curves exactly as they were. On success the markers are replaced and the file's
// tracks are appended to curves (existing tracks stay). Keys are matched without regard to
// case; the first line with a key counts; a missing or bad "TrackCount" means no tracks; a
// missing or bad "TrackAxis_<i>" means the left axis, any other non-zero value the right one.
void LoadTracksFromStrings(const std::vector<std::string>& S, std::vector<TGraphPoint>& markers,
                           TCurves& curves);

// One point list: "X/Y;X/Y" (empty text for no points).
std::string PointListToText(const std::vector<TGraphPoint>& points);
// Parses a point list. Every ";"-separated segment is one point; a segment that does not split
// into exactly two parts at "/" reads as (0, 0). A part that is not a number throws
// rf::ConvertError.
std::vector<TGraphPoint> PointListFromText(std::string_view text);

} // namespace rf
