#pragma once
// Track colours: the palette new tracks take their colours from, and the colours the repeat
// mode gives older tracks (level tracks fade towards blue, VNA tracks get lighter) so the
// newest sweep stands out.

#include "graph/curves.h"

namespace rf {

// Colour of palette entry i (i modulo 12) as red + 256 green + 65536 blue.
TColor PaletteColor(int index);

// Colour of the old level track `k` when track `newIndex` is the newest: the oldest is the
// palest blue, the one just before the newest the deepest.
TColor FadedTrackColor(int k, int newIndex);

// `color` with its luminance raised by 50 on the 0..240 scale of hue, luminance and
// saturation (at most white).
TColor LightenedColor(TColor color);

} // namespace rf
