#pragma once
// Saving a picture of a window or graph: JPEG, or PNG for a name ending in ".png" (any case).
// The file is written to a temporary file beside it and renamed when complete, so a failed
// save (full disk, no permission) leaves an existing file as it was.

#include <QImage>
#include <QString>

namespace rf {

// Throws rf::Error("Cannot create file \"<name>\".") when the file cannot be written.
void SavePicture(const QImage& image, const QString& fileName);

} // namespace rf
