/*
 * Writes an image through QSaveFile, as PNG when the name ends in ".png" in any case and as JPEG
 * otherwise. It throws Error when opening, encoding or committing the file fails.
 */
#include "picturesave.h"

#include <QSaveFile>

#include "base/errors.h"

namespace rf {

void SavePicture(const QImage& image, const QString& fileName) {
  const bool png = fileName.endsWith(".png", Qt::CaseInsensitive);
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || !image.save(&file, png ? "PNG" : "JPG") ||
      !file.commit())
    throw Error("Cannot create file \"" + fileName.toStdString() + "\".");
}

} // namespace rf
