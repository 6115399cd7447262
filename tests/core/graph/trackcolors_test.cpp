#include "graph/trackcolors.h"

#include <gtest/gtest.h>

namespace rf {
namespace {

constexpr TColor Rgb(int r, int g, int b) {
  return r + 256 * g + 65536 * b;
}

TEST(TrackColors, PaletteWrapsBothWays) {
  struct Case {
    int index;
    TColor color;
  } cases[] = {
      {0, Rgb(255, 0, 0)},    {1, Rgb(0, 0, 255)},  {2, Rgb(0, 128, 0)},
      {11, Rgb(0, 255, 255)}, {12, Rgb(255, 0, 0)}, {25, Rgb(0, 0, 255)},
      {-1, Rgb(0, 255, 255)}, {-12, Rgb(255, 0, 0)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PaletteColor(c.index), c.color) << "index " << c.index;
}

// The older a level track, the paler its blue; blue itself stays full.
TEST(TrackColors, OldLevelTracksFadeTowardsPaleBlue) {
  struct Case {
    int k, newIndex, level;
  } cases[] = {
      {0, 1, 127}, {0, 3, 191}, {1, 3, 127}, {2, 3, 63}, {0, 9, 229}, {8, 9, 25},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FadedTrackColor(c.k, c.newIndex), Rgb(c.level, c.level, 255))
        << "track " << c.k << " of " << c.newIndex;
}

// Lightening keeps the hue and saturation and raises the luminance; white stays white.
TEST(TrackColors, LighteningKeepsHue) {
  struct Case {
    TColor in, out;
  } cases[] = {
      {Rgb(0, 0, 0), Rgb(53, 53, 53)},
      {Rgb(255, 0, 0), Rgb(255, 106, 106)},
      {Rgb(0, 0, 128), Rgb(0, 0, 234)},
      {Rgb(255, 255, 255), Rgb(255, 255, 255)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LightenedColor(c.in), c.out) << "colour " << c.in;
}

} // namespace
} // namespace rf
