/*
 * Maps stored colour values to QColor and back, and builds the fonts the graph draws with. A value
 * whose top byte is 0xFF is an index into a fixed table of system colours; any other value holds
 * red, green and blue in its low three bytes, with red lowest. Font families are resolved once on
 * first use and then cached: a family already on the system is used directly, else a font file is
 * loaded if present, else a fallback family is used. Each font call then builds a new QFont with
 * the requested pixel size and weight.
 */
#include "graphstyle.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace rf {

namespace {

// Classic desktop defaults of the system colour elements 0 .. 30.
constexpr QRgb kSystemColors[] = {
    qRgb(200, 200, 200), qRgb(0, 0, 0),       qRgb(153, 180, 209), qRgb(191, 205, 219),
    qRgb(240, 240, 240), qRgb(255, 255, 255), qRgb(100, 100, 100), qRgb(0, 0, 0),
    qRgb(0, 0, 0),       qRgb(0, 0, 0),       qRgb(180, 180, 180), qRgb(244, 247, 252),
    qRgb(171, 171, 171), qRgb(0, 120, 215),   qRgb(255, 255, 255), qRgb(240, 240, 240),
    qRgb(160, 160, 160), qRgb(109, 109, 109), qRgb(0, 0, 0),       qRgb(0, 0, 0),
    qRgb(255, 255, 255), qRgb(105, 105, 105), qRgb(227, 227, 227), qRgb(0, 0, 0),
    qRgb(255, 255, 225), qRgb(0, 0, 0),       qRgb(0, 102, 204),   qRgb(185, 209, 234),
    qRgb(215, 228, 242), qRgb(0, 120, 215),   qRgb(240, 240, 240)};

struct Families {
  QString tahoma;
  QString arial;
};

// Every existing file is registered with the application, even after a family has been found. The
// first family name found wins, and the fallback is used when none is found.
QString LoadFamily(const QStringList& files, const QString& fallback) {
  QString family;
  for (const QString& f : files) {
    if (!QFile::exists(f))
      continue;
    const int id = QFontDatabase::addApplicationFont(f);
    const QStringList names = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (family.isEmpty() && !names.isEmpty())
      family = names.first();
  }
  return family.isEmpty() ? fallback : family;
}

const Families& FontFamilies() {
  // A function-local static, so it is initialised once, on the first call, and C++ makes that
  // initialisation thread-safe.
  static const Families families = [] {
    Families f;
    f.tahoma =
        QFontDatabase::hasFamily("Tahoma")
            ? QString("Tahoma")
            : LoadFamily({"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"},
                         "Liberation Sans");
    f.arial = QFontDatabase::hasFamily("Arial") ? QString("Arial") : QString("Liberation Sans");
    return f;
  }();
  return families;
}

QFont MakeFont(const QString& family, int pixelSize, bool bold) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setStyleStrategy(QFont::PreferDefault);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

} // namespace

QColor ToQColor(TColor c) {
  const uint32_t u = static_cast<uint32_t>(c);
  if ((u >> 24) == 0xFF) {
    const uint32_t index = u & 0xFF;
    // Indexes past the end of the table give black.
    return index < std::size(kSystemColors) ? QColor(kSystemColors[index]) : QColor(Qt::black);
  }
  return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF),
                static_cast<int>((u >> 16) & 0xFF));
}

TColor FromQColor(const QColor& c) {
  // Alpha is dropped and the top byte stays 0, so the result is never read as a system colour; a
  // system colour comes back as its table RGB.
  return static_cast<TColor>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QFont TahomaFont(int pixelSize, bool bold) {
  return MakeFont(FontFamilies().tahoma, pixelSize, bold);
}

QFont ArialFont(int pixelSize, bool bold) {
  return MakeFont(FontFamilies().arial, pixelSize, bold);
}

} // namespace rf
