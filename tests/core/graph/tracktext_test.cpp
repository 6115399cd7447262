/*
 * Checks saving tracks and markers as key=value text lines and loading them back.
 * SaveTracksToStrings appends a Markers line, a TrackCount line and, for each track, point,
 * colour, axis and title lines to an existing list. LoadTracksFromStrings matches those keys
 * regardless of case, replaces the markers and appends new tracks to the collection. The cases fix
 * the exact output format, the round trip of values, and how missing, repeated or bad keys are
 * treated. They also require that a conversion error leaves the markers, the tracks and the
 * repaint count as they were.
 */
#include "graph/tracktext.h"

#include "base/errors.h"

#include <gtest/gtest.h>

namespace rf {
namespace {

using Lines = std::vector<std::string>;

// The "Start=1" line stays in front, so saving appends rather than replaces. Points use "/"
// between X and Y and ";" between points, and a track without points writes an empty value.
TEST(TrackText, WritesTheDocumentedLines) {
  TCurves curves;
  TCurve* c = curves.Add();
  c->AddPoints({{1000000, -3.5}, {30000000, -12.25}});
  c->SetColor(255);
  c->SetCaption("Track 0");
  TCurve* empty = curves.Add();
  empty->SetAxis(axRight);
  // 0xFF00000F read as a signed 32-bit value is -16777201, the number the colour line must show.
  empty->SetColor(static_cast<TColor>(0xFF00000F)); // a system colour, written signed
  Lines s{"Start=1"};
  SaveTracksToStrings({}, curves, s);
  EXPECT_EQ(s, (Lines{"Start=1", "Markers=", "TrackCount=2", "Track_0=1000000/-3.5;30000000/-12.25",
                      "TrackColor_0=255", "TrackAxis_0=0", "TrackTitle_0=Track 0",
                      "Track_1=", "TrackColor_1=-16777201", "TrackAxis_1=1", "TrackTitle_1="}));
}

TEST(TrackText, RoundTripKeepsMarkersPointsColoursAxesAndCaptions) {
  TCurves src;
  // Many significant digits and extreme exponents check that point text keeps full precision.
  const std::vector<TGraphPoint> pts = {
      {1.23456789012345e-7, -0.1}, {14195312.5, 123456.789012345}, {-2.5e20, 1e-300}};
  TCurve* a = src.Add();
  a->AddPoints(pts);
  a->SetColor(0x808000);
  // The caption holds "=", ";" and "/", so the round trip shows that none of them splits or cuts
  // the title line.
  a->SetCaption("R=50 ohm; load/open");
  // Thickness, visibility and details aren't carried through. The loop below expects 3, visible
  // and no details whatever the source held.
  a->SetThickLine(1);
  a->SetVisible(false);
  a->SetDetails(true);
  TCurve* b = src.Add();
  b->SetAxis(axRight);
  b->SetCaption("");
  const std::vector<TGraphPoint> markers = {{7050000, -3}, {0.5, 1e6}};
  Lines s;
  SaveTracksToStrings(markers, src, s);

  TCurves dst;
  // Prefilled, to show that loading replaces the marker list instead of appending to it.
  std::vector<TGraphPoint> gotMarkers = {{1, 1}};
  LoadTracksFromStrings(s, gotMarkers, dst);
  EXPECT_EQ(gotMarkers, markers);
  ASSERT_EQ(dst.Count(), 2);
  EXPECT_EQ(dst[0]->Points(), pts);
  EXPECT_EQ(dst[0]->Color(), 0x808000);
  EXPECT_EQ(dst[0]->Caption(), "R=50 ohm; load/open");
  EXPECT_EQ(dst[1]->Axis(), axRight);
  EXPECT_EQ(dst[1]->Count(), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dst[i]->ThickLine(), 3);
    EXPECT_TRUE(dst[i]->Visible());
    EXPECT_FALSE(dst[i]->Details());
  }
}

TEST(TrackText, LoadAppendsToExistingTracksAndReplacesMarkers) {
  TCurves curves;
  curves.Add()->SetCaption("kept");
  std::vector<TGraphPoint> markers = {{1, 1}, {2, 2}};
  // Keys match regardless of case. TrackCount=1 adds one track after the existing one. For a key
  // given twice the first value wins ("first"), and with no axis line the new track gets the left
  // axis.
  LoadTracksFromStrings({"markers=5/6", "TRACKCOUNT=1", "trackcolor_0=7", "Track_0=1/2",
                         "TrackTitle_0=first", "TrackTitle_0=second"},
                        markers, curves);
  EXPECT_EQ(markers, (std::vector<TGraphPoint>{{5, 6}}));
  ASSERT_EQ(curves.Count(), 2);
  EXPECT_EQ(curves[0]->Caption(), "kept");
  EXPECT_EQ(curves[1]->Caption(), "first");
  EXPECT_EQ(curves[1]->Color(), 7);
  EXPECT_EQ(curves[1]->Axis(), axLeft); // no axis line
}

TEST(TrackText, MissingOrBadTrackCountAddsNoTracksButReplacesMarkers) {
  // The markers are emptied in every case. A missing, non-numeric or zero TrackCount adds no
  // tracks, so the stray TrackColor_0 line causes no error.
  for (const Lines& s : {Lines{"Markers="}, Lines{"Markers=", "TrackCount=x"},
                         Lines{"Markers=", "TrackCount=0", "TrackColor_0=1"}}) {
    TCurves curves;
    std::vector<TGraphPoint> markers = {{1, 1}};
    LoadTracksFromStrings(s, markers, curves);
    EXPECT_TRUE(markers.empty());
    EXPECT_EQ(curves.Count(), 0);
  }
}

struct PointListCase {
  std::string text;
  std::vector<TGraphPoint> points;
};

class PointListTest : public ::testing::TestWithParam<PointListCase> {};

TEST_P(PointListTest, Parses) {
  EXPECT_EQ(PointListFromText(GetParam().text), GetParam().points);
}

// Text splits on ";" into segments and each segment on "/". An empty segment, or one without
// exactly two parts, yields (0,0) instead of an error. Exponents in either case and a leading "+"
// are accepted.
INSTANTIATE_TEST_SUITE_P(
    Lists, PointListTest,
    ::testing::Values(PointListCase{"", {}}, PointListCase{"1/2", {{1, 2}}},
                      PointListCase{"1E6/-3.5;2.5e-7/+4", {{1e6, -3.5}, {2.5e-7, 4}}},
                      PointListCase{"1/2;", {{1, 2}, {0, 0}}},    // empty last segment
                      PointListCase{"1/2/3;4", {{0, 0}, {0, 0}}}, // not two parts
                      PointListCase{";;", {{0, 0}, {0, 0}, {0, 0}}}));

struct BadTextCase {
  Lines lines;
  std::string message;
};

class BadTrackTextTest : public ::testing::TestWithParam<BadTextCase> {};

// The load must fail as a whole. The old markers and track stay and no repaint is asked for, even
// when the error only shows up in the second track's points.
TEST_P(BadTrackTextTest, StopsWithTheConversionErrorAndChangesNothing) {
  TCurves curves;
  TCurve* old = curves.Add();
  old->AddPoint(1, 1);
  std::vector<TGraphPoint> markers = {{3, 4}};
  int repaints = 0;
  curves.OnChange = [&] { ++repaints; };
  try {
    LoadTracksFromStrings(GetParam().lines, markers, curves);
    FAIL() << "no exception";
  } catch (const ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
  EXPECT_EQ(markers, (std::vector<TGraphPoint>{{3, 4}}));
  ASSERT_EQ(curves.Count(), 1);
  EXPECT_EQ(curves[0]->Points(), (std::vector<TGraphPoint>{{1, 1}}));
  EXPECT_EQ(repaints, 0);
}

// A bad marker value, a comma decimal in track 1 after track 0 parsed fine, a missing TrackColor_1
// read as an empty integer, and a non-numeric colour.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadTrackTextTest,
    ::testing::Values(
        BadTextCase{{"Markers=1/x", "TrackCount=0"}, "'x' is not a valid floating point value"},
        BadTextCase{{"Markers=", "TrackCount=2", "TrackColor_0=1", "Track_0=1/2", "TrackColor_1=2",
                     "Track_1=1/2;3,5/4"},
                    "'3,5' is not a valid floating point value"},
        BadTextCase{{"Markers=", "TrackCount=2", "TrackColor_0=1", "Track_1=1/2"},
                    "'' is not a valid integer value"},
        BadTextCase{{"TrackCount=1", "TrackColor_0=red"}, "'red' is not a valid integer value"}));

// CR and LF each become one space, so "\r\n" turns into two spaces.
TEST(TrackText, LineBreaksInCaptionsAreWrittenAsSpaces) {
  TCurves curves;
  curves.Add()->SetCaption("two\r\nlines");
  Lines s;
  SaveTracksToStrings({}, curves, s);
  EXPECT_EQ(s.back(), "TrackTitle_0=two  lines");
}

// 0 means the left axis and any other integer the right. A non-numeric axis doesn't throw the way
// a bad colour does; it gives the left axis.
TEST(TrackText, AxisValuesOtherThanZeroMeanTheRightAxis) {
  TCurves curves;
  std::vector<TGraphPoint> markers;
  LoadTracksFromStrings({"TrackCount=3", "TrackColor_0=0", "TrackColor_1=0", "TrackColor_2=0",
                         "TrackAxis_0=bad", "TrackAxis_1=1", "TrackAxis_2=7"},
                        markers, curves);
  EXPECT_EQ(curves[0]->Axis(), axLeft);
  EXPECT_EQ(curves[1]->Axis(), axRight);
  EXPECT_EQ(curves[2]->Axis(), axRight);
}

} // namespace
} // namespace rf
