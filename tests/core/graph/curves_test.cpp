/*
 * Exercises the curve collection and its tracks: defaults, point input and out-of-range access,
 * extent queries, copying of looks between tracks and between collections, repaint counting, and
 * in-place sorting and growth of point storage. The CurvesTest fixture hooks the collection's
 * OnChange to a counter. NewTrack adds a track through the collection, fills its points and then
 * resets that counter, so each test counts only the repaints its own steps cause. The Sort and
 * growth cases use a standalone TCurve and need no fixture.
 */
#include "graph/curves.h"

#include "base/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace rf {
namespace {

// A collection whose repaint requests are counted.
class CurvesTest : public ::testing::Test {
protected:
  CurvesTest() {
    // Every change the collection reports lands here. Tests compare the count against exact
    // figures, so an extra or missing OnChange call shows up.
    curves.OnChange = [this] { ++repaints; };
  }
  TCurve* NewTrack(std::initializer_list<TGraphPoint> pts = {}) {
    TCurve* c = curves.Add();
    for (const TGraphPoint& p : pts)
      c->AddPoint(p.X, p.Y);
    // Reset after filling, so the Add and AddPoint calls used for setup don't count toward a
    // test's expectations.
    repaints = 0;
    return c;
  }
  TCurves curves;
  int repaints = 0;
};

// The Assign test below relies on a fresh track being visible and on the left axis, to show that
// those two fields aren't copied.
TEST_F(CurvesTest, NewTrackHasTheDocumentedDefaults) {
  const TCurve* c = NewTrack();
  EXPECT_EQ(c->ThickLine(), 1);
  EXPECT_EQ(c->Color(), 0);
  EXPECT_FALSE(c->Details());
  EXPECT_TRUE(c->Caption().empty());
  EXPECT_TRUE(c->Visible());
  EXPECT_EQ(c->Axis(), axLeft);
  EXPECT_EQ(c->Count(), 0);
}

TEST_F(CurvesTest, AddPointsWithUnequalArraysThrowsAndAppendsNothing) {
  TCurve* c = NewTrack({{1, 2}});
  try {
    // The lengths 3 and 2 differ, so the call must throw before touching the track: Count stays 1
    // and no repaint is asked for.
    c->AddPoints(std::vector<double>{1, 2, 3}, std::vector<double>{4, 5});
    FAIL() << "no exception";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "X and Y arrays have different lengths");
  }
  EXPECT_EQ(c->Count(), 1);
  EXPECT_EQ(repaints, 0);
  // Equal lengths pair the arrays by position, X={3,5} with Y={4,6}. That gives (3,4) and (5,6)
  // after the existing (1,2), with one repaint for the whole batch.
  c->AddPoints(std::vector<double>{3, 5}, std::vector<double>{4, 6});
  EXPECT_EQ(c->Points(), (std::vector<TGraphPoint>{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(repaints, 1);
}

TEST_F(CurvesTest, OutOfRangeIndicesReadZeroAndWriteNothing) {
  TCurve* c = NewTrack({{1, 2}, {3, 4}});
  // -1 lies below the range, 2 equals Count and 1000 is far beyond it. Each must read as (0,0) and
  // be ignored on write.
  for (int index : {-1, 2, 1000}) {
    // Seeded with 9 so a written zero can be told apart from an untouched output.
    double x = 9, y = 9;
    c->GetPoint(index, x, y);
    EXPECT_EQ(x, 0) << index;
    EXPECT_EQ(y, 0) << index;
    EXPECT_EQ(c->GetPoint(index), (TGraphPoint{0, 0})) << index;
    c->SetPoint(index, {7, 7});
  }
  EXPECT_EQ(c->Points(), (std::vector<TGraphPoint>{{1, 2}, {3, 4}}));
  // A valid index replaces that point in place.
  c->SetPoint(1, {5, 6});
  EXPECT_EQ(c->GetPoint(1), (TGraphPoint{5, 6}));
  EXPECT_EQ(repaints, 0); // SetPoint never repaints
}

TEST_F(CurvesTest, GetMinMaxLeavesTheCallersValuesOnAnEmptyTrack) {
  TCurve* c = NewTrack();
  // Distinct sentinels, so each output can be checked as left untouched on an empty track.
  double minX = -1, maxX = -2, minY = -3, maxY = -4;
  c->GetMinMax(minX, maxX, minY, maxY);
  EXPECT_EQ(minX, -1);
  EXPECT_EQ(maxX, -2);
  EXPECT_EQ(minY, -3);
  EXPECT_EQ(maxY, -4);
  // Minima and maxima are taken per coordinate across all points. X from {5,2,9} gives 2..9 and Y
  // from {-1,7,3} gives -1..7, although no single point holds both minima.
  c->AddPoints({{5, -1}, {2, 7}, {9, 3}});
  c->GetMinMax(minX, maxX, minY, maxY);
  EXPECT_EQ(minX, 2);
  EXPECT_EQ(maxX, 9);
  EXPECT_EQ(minY, -1);
  EXPECT_EQ(maxY, 7);
}

TEST_F(CurvesTest, AssignCopiesLooksButNotPointsVisibilityOrAxis) {
  TCurve* src = NewTrack({{1, 1}});
  src->SetColor(255);
  src->SetThickLine(3);
  src->SetDetails(true);
  src->SetCaption("a=b");
  src->SetVisible(false);
  src->SetAxis(axRight);
  TCurve* dst = NewTrack({{5, 5}, {6, 6}});
  // Assigns into the second track, dst. Caption, colour, thickness and details are copied, while
  // visibility, axis and points keep dst's values.
  curves.SetItem(1, *src);
  EXPECT_EQ(dst->Color(), 255);
  EXPECT_EQ(dst->ThickLine(), 3);
  EXPECT_TRUE(dst->Details());
  EXPECT_EQ(dst->Caption(), "a=b");
  EXPECT_TRUE(dst->Visible());
  EXPECT_EQ(dst->Axis(), axLeft);
  EXPECT_EQ(dst->Count(), 2);
}

TEST_F(CurvesTest, BeginUpdateHoldsBackPointRepaintsUntilTheOutermostEnd) {
  TCurve* c = NewTrack();
  // Nested twice, so the first EndUpdate only lowers the depth and the repaint comes at the
  // second. The three point changes inside fold into that one repaint.
  c->BeginUpdate();
  c->BeginUpdate();
  c->AddPoint(1, 1);
  c->AddPoints({{2, 2}});
  c->ClearPoints();
  c->EndUpdate();
  EXPECT_EQ(repaints, 0);
  c->EndUpdate();
  EXPECT_EQ(repaints, 1);
  c->EndUpdate(); // unbalanced: nothing
  EXPECT_EQ(repaints, 1);
  // With the balance restored, a point change repaints at once again.
  c->AddPoint(1, 1);
  EXPECT_EQ(repaints, 2);
}

TEST_F(CurvesTest, LookChangesRepaintEvenDuringAnUpdatePlainFieldsNever) {
  TCurve* c = NewTrack({{2, 0}, {1, 0}});
  c->BeginUpdate();
  // SetColor, SetThickLine and SetDetails each repaint once despite the open update, giving 3.
  c->SetColor(0xFF);
  c->SetThickLine(2);
  c->SetDetails(true);
  EXPECT_EQ(repaints, 3);
  // Setting the same colour again asks for nothing. The caption, visibility, axis and sort changes
  // after it never repaint either, so the count stays 3.
  c->SetColor(0xFF); // unchanged
  c->SetCaption("x");
  c->SetVisible(false);
  c->SetAxis(axRight);
  c->Sort();
  EXPECT_EQ(repaints, 3);
}

TEST_F(CurvesTest, CollectionChangesRepaintAndItsUpdateHoldsNothingBack) {
  // Each Add repaints once, giving 2.
  curves.Add();
  curves.Add();
  EXPECT_EQ(repaints, 2);
  curves.BeginUpdate();
  // Inside the collection's update, the track's AddPoint and the Delete still repaint at once (4).
  // EndUpdate then adds one more (5), and a second, unbalanced EndUpdate adds nothing.
  curves.GetItem(0)->AddPoint(1, 1);
  curves.Delete(0);
  EXPECT_EQ(repaints, 4);
  curves.EndUpdate();
  EXPECT_EQ(repaints, 5);
  curves.EndUpdate();
  EXPECT_EQ(repaints, 5);
  // Clear repaints once and leaves an empty collection, on which GetItem throws std::out_of_range.
  curves.Clear();
  EXPECT_EQ(curves.Count(), 0);
  EXPECT_EQ(repaints, 6);
  EXPECT_THROW(curves.GetItem(0), std::out_of_range);
}

TEST_F(CurvesTest, CollectionAssignCopiesTracksWithoutPoints) {
  TCurves other;
  TCurve* a = other.Add();
  a->SetColor(0x00FF00);
  a->SetCaption("SWR");
  a->AddPoint(1, 2);
  other.Add()->SetThickLine(3);
  NewTrack({{9, 9}});
  // Assign replaces the existing track, the one holding (9,9), with copies of other's two tracks.
  // Looks carry over but points don't, and each copy belongs to curves, not to other.
  curves.Assign(other);
  ASSERT_EQ(curves.Count(), 2);
  EXPECT_EQ(curves[0]->Color(), 0x00FF00);
  EXPECT_EQ(curves[0]->Caption(), "SWR");
  EXPECT_EQ(curves[0]->Count(), 0);
  EXPECT_EQ(curves[1]->ThickLine(), 3);
  EXPECT_EQ(curves[0]->Collection(), &curves);
  // Only a lower bound, because the exact number of repaints Assign makes isn't pinned down here.
  EXPECT_GT(repaints, 0);
}

TEST_F(CurvesTest, FiniteBoundsFollowEveryKindOfChange) {
  TCurve* c = NewTrack();
  EXPECT_FALSE(c->FiniteBounds().hasX);
  // Non-finite values are skipped per axis. NaN drops only the Y of (5,NaN) and infinity only the
  // X of (inf,-2), so X bounds come from 5,1,9 and Y bounds from -2,7,3.
  c->AddPoint(5, NAN);
  c->AddPoint(INFINITY, -2);
  c->AddPoints({{1, 7}, {9, 3}});
  auto expect = [&](double minX, double maxX, double minY, double maxY) {
    const TBounds& b = c->FiniteBounds();
    ASSERT_TRUE(b.hasX && b.hasY);
    EXPECT_EQ(b.minX, minX);
    EXPECT_EQ(b.maxX, maxX);
    EXPECT_EQ(b.minY, minY);
    EXPECT_EQ(b.maxY, maxY);
  };
  expect(1, 9, -2, 7);
  // Index 3 is (9,3). Replacing it with (4,4) removes the old maximum, so the bounds must be
  // recomputed: X from 5,1,4 gives 1..5.
  c->SetPoint(3, {4, 4}); // the largest X shrinks
  expect(1, 5, -2, 7);
  // Index 0, (5,NaN), becomes (0,10). X from 0,1,4 gives 0..4, with the infinite X still skipped,
  // and Y from 10,-2,7,4 gives -2..10.
  c->SetPoint(0, {0, 10}); // a point inside grows the extent
  expect(0, 4, -2, 10);
  // SetPoints replaces the whole list, so no old value may linger in the bounds.
  c->SetPoints({{-1, -1}, {2, 2}});
  expect(-1, 2, -1, 2);
  c->ClearPoints();
  EXPECT_FALSE(c->FiniteBounds().hasX);
  EXPECT_FALSE(c->FiniteBounds().hasY);
}

// ---- Sort -----------------------------------------------------------------------------------

class SortTest : public ::testing::TestWithParam<std::vector<TGraphPoint>> {};

// Two checks. The result must be ordered by X alone, and it must hold exactly the input points.
// Sorting both copies by (X,Y) makes that comparison independent of how equal-X points ended up.
TEST_P(SortTest, SortsByXAndKeepsEveryPoint) {
  TCurve c;
  c.AddPoints(GetParam());
  c.Sort();
  const std::vector<TGraphPoint>& got = c.Points();
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end(),
                             [](const TGraphPoint& a, const TGraphPoint& b) { return a.X < b.X; }));
  auto key = [](const TGraphPoint& a, const TGraphPoint& b) {
    return a.X != b.X ? a.X < b.X : a.Y < b.Y;
  };
  std::vector<TGraphPoint> want = GetParam(), have = got;
  std::sort(want.begin(), want.end(), key);
  std::sort(have.begin(), have.end(), key);
  EXPECT_EQ(have, want);
}

// The fixed seed gives the same data on every run. X falls in 0..distinctX-1, so 5000 points over
// 10 values are heavily duplicated while 20000 over a million are mostly distinct, and Y = i keeps
// every point distinguishable.
std::vector<TGraphPoint> Shuffled(int n, int distinctX) {
  std::mt19937 rng(42);
  std::vector<TGraphPoint> v;
  for (int i = 0; i < n; ++i)
    v.push_back(
        {static_cast<double>(rng() % static_cast<unsigned>(distinctX)), static_cast<double>(i)});
  return v;
}

// Values run from n down to 1: a fully reversed input.
std::vector<TGraphPoint> Descending(int n) {
  std::vector<TGraphPoint> v;
  for (int i = n; i > 0; --i)
    v.push_back({static_cast<double>(i), 0});
  return v;
}

// Covers empty, single, two swapped, all-equal X, a long reversed run, and random data with heavy
// and light duplication.
INSTANTIATE_TEST_SUITE_P(Tracks, SortTest,
                         ::testing::Values(std::vector<TGraphPoint>{},
                                           std::vector<TGraphPoint>{{5, 1}},
                                           std::vector<TGraphPoint>{{2, 1}, {1, 2}},
                                           std::vector<TGraphPoint>{{1, 1}, {1, 2}, {1, 3}},
                                           Descending(100000), Shuffled(5000, 10),
                                           Shuffled(20000, 1000000)));

TEST(SortEqualX, EqualXMayChangeOrder) {
  // The quicksort is not stable: two points with the same X are swapped.
  TCurve c;
  c.AddPoints({{1, 10}, {1, 20}});
  c.Sort();
  EXPECT_EQ(c.Points(), (std::vector<TGraphPoint>{{1, 20}, {1, 10}}));
}

// ---- Memory ---------------------------------------------------------------------------------

class GrowthTest : public ::testing::TestWithParam<int> {};

// Capacity, not size, measures the storage actually reserved. 4097 and 65537 sit one past a power
// of two, where a doubling growth scheme would overshoot most.
TEST_P(GrowthTest, PointsAddedOneByOneUseAtMostTwentyBytesEach) {
  TCurve c;
  const int n = GetParam();
  for (int i = 0; i < n; ++i)
    c.AddPoint(i, i);
  const size_t bytes = c.Points().capacity() * sizeof(TGraphPoint);
  EXPECT_LE(bytes, 20u * static_cast<size_t>(n));
  // Clearing must release the storage, not just empty it, so capacity drops to zero.
  c.ClearPoints();
  EXPECT_EQ(c.Points().capacity(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GrowthTest, ::testing::Values(1000, 4097, 65537, 1000000));

} // namespace
} // namespace rf
