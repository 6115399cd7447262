/*
 * Chooses the folder for files named after the executable: the executable's own folder when it
 * exists and is writable, otherwise the fallback folder, which is created first.
 */
#include "programfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace rf {

QString ProgramFilePathFor(const QString& executablePath, const QString& suffix,
                           const QString& fallbackDir) {
  const QFileInfo exe(executablePath);
  // The extension is replaced, as for "wavelark.exe" -> "wavelark.ini".
  const QString name = exe.completeBaseName() + suffix;
  const QFileInfo dir(exe.absolutePath());
  if (dir.isDir() && dir.isWritable())
    return QDir(exe.absolutePath()).filePath(name);
  QDir().mkpath(fallbackDir);
  return QDir(fallbackDir).filePath(name);
}

QString ProgramFilePath(const QString& suffix) {
  // The fallback is Qt's per-application configuration location.
  return ProgramFilePathFor(QCoreApplication::applicationFilePath(), suffix,
                            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

} // namespace rf
