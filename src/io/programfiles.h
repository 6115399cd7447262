#pragma once
// Where a program keeps the files named after its executable (settings ".ini", default tracks
// ".trk", detector calibrations ".cfg", band list ".bands.dat"): beside the executable when that
// folder is writable (a portable install), else in the user's configuration folder under the
// same names.

#include <QString>

namespace rf {

// "<folder>/<executable name without extension><suffix>", e.g. ProgramFilePath(".ini") ->
// "/opt/wavelark/wavelark.ini". The configuration folder is created when it is chosen.
// Needs a QCoreApplication.
QString ProgramFilePath(const QString& suffix);

// The same rule for a given executable path and fallback folder.
QString ProgramFilePathFor(const QString& executablePath, const QString& suffix,
                           const QString& fallbackDir);

} // namespace rf
