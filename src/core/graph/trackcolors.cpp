/*
 * Gives tracks their colours: a fixed twelve-entry palette chosen by index, a blue fade for older
 * level tracks, and a lighter variant. The lighter variant converts the colour to hue, luminance
 * and saturation on a 0..240 scale, raises the luminance and converts back. Every colour is packed
 * as red + 256 green + 65536 blue, which ToHls unpacks and FromHls packs again.
 */
#include "graph/trackcolors.h"

#include <algorithm>
#include <cmath>

namespace rf {

TColor PaletteColor(int index) {
  static constexpr TColor kPalette[12] = {
      255,                     // red
      255 * 65536,             // blue
      128 * 256,               // green
      0,                       // black
      128 * 256 + 128 * 65536, // teal
      128 + 128 * 65536,       // purple
      128,                     // maroon
      128 + 128 * 256,         // olive
      128 * 65536,             // navy
      255 * 256,               // lime
      255 + 255 * 65536,       // fuchsia
      255 * 256 + 255 * 65536, // aqua
  };
  // The second modulo keeps negative indices in range: -1 % 12 is -1, and adding 12 gives 11, the
  // last entry.
  return kPalette[((index % 12) + 12) % 12];
}

TColor FadedTrackColor(int k, int newIndex) {
  // Red and green get v while blue stays 255. With newIndex 4, k 0 gives v = 4 * 255 / 5 = 204
  // (pale) and k 3 gives v = 51 (deep).
  const int v = (newIndex - k) * 255 / (newIndex + 1);
  return v + 256 * v + 65536 * 255;
}

namespace {

// Hue, luminance and saturation on the 0..240 scale of the colour dialogs.
struct Hls {
  double h, l, s;
};

Hls ToHls(TColor col) {
  const double r = (col & 0xFF) / 255.0, g = ((col >> 8) & 0xFF) / 255.0,
               b = ((col >> 16) & 0xFF) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double l = (mx + mn) / 2;
  double h = 0, s = 0;
  if (mx != mn) {
    const double d = mx - mn;
    s = l <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    if (mx == r)
      h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
      h = (b - r) / d + 2;
    else
      h = (r - g) / d + 4;
    h /= 6;
  }
  return {h * 240, l * 240, s * 240};
}

double HueToRgb(double p, double q, double t) {
  if (t < 0)
    t += 1;
  if (t > 1)
    t -= 1;
  if (t < 1.0 / 6)
    return p + (q - p) * 6 * t;
  if (t < 0.5)
    return q;
  if (t < 2.0 / 3)
    return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

TColor FromHls(Hls c) {
  const double h = c.h / 240, l = c.l / 240, s = c.s / 240;
  double r = l, g = l, b = l;
  if (s != 0) {
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    r = HueToRgb(p, q, h + 1.0 / 3);
    g = HueToRgb(p, q, h);
    b = HueToRgb(p, q, h - 1.0 / 3);
  }
  auto byte = [](double v) { return static_cast<int>(std::clamp(std::lround(v * 255), 0L, 255L)); };
  return byte(r) + 256 * byte(g) + 65536 * byte(b);
}

} // namespace

TColor LightenedColor(TColor color) {
  Hls h = ToHls(color);
  // FromHls clamps each channel to 0..255, so a luminance above 240 still ends at white.
  h.l = std::min(h.l + 50, 255.0);
  return FromHls(h);
}

} // namespace rf
