#pragma once
// Colours and fonts of the graph pictures. The fonts are fixed files, not whatever the system
// offers, so a picture looks the same on every machine: Tahoma from the Wine font package and
// Arial, or its metric twin Liberation Sans where Arial is not installed. Sizes are in pixels
// (Tahoma 8 pt on a 96 dpi screen is 11 pixels).

#include "graph/curves.h"

#include <QColor>
#include <QFont>

namespace rf {

// A colour value (red + 256 * green + 65536 * blue) as a QColor. System colours (top byte
// 0xFF, the low byte naming the element) map to the classic desktop defaults.
QColor ToQColor(TColor c);
// The colour value of a QColor (alpha dropped).
TColor FromQColor(const QColor& c);

// Loads the font files at first use; GUI thread only.
QFont TahomaFont(int pixelSize, bool bold = false);
QFont ArialFont(int pixelSize, bool bold = false);

} // namespace rf
