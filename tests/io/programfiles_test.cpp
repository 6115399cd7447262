// Program files beside the executable when its folder is writable, else in the user's
// configuration folder, always named after the executable.

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "programfiles.h"

namespace rf {
namespace {

TEST(ProgramFilePath, BesideAWritableExecutableFolderWithTheExtensionReplaced) {
  QTemporaryDir exeDir, configDir;
  const QString fallback = configDir.filePath("cfg");
  EXPECT_EQ(ProgramFilePathFor(exeDir.filePath("wavelark.exe"), ".ini", fallback),
            exeDir.filePath("wavelark.ini"));
  EXPECT_EQ(ProgramFilePathFor(exeDir.filePath("wavelark"), ".Morv.cfg", fallback),
            exeDir.filePath("wavelark.Morv.cfg"));
  EXPECT_FALSE(QDir(fallback).exists()); // nothing created when not needed
}

TEST(ProgramFilePath, ConfigurationFolderWhenTheExecutableFolderIsNotWritable) {
  QTemporaryDir configDir;
  const QString fallback = configDir.filePath("Wavelark");
  // A folder that does not exist cannot take files (as an install folder the user cannot write).
  EXPECT_EQ(ProgramFilePathFor("/nonexistent/install/wavelark", ".trk", fallback),
            QDir(fallback).filePath("wavelark.trk"));
  EXPECT_TRUE(QDir(fallback).exists());
}

} // namespace
} // namespace rf
