#pragma once
// Every kind of file the programs save, as numbered versions: Save writes the record of a
// version with the program's own saver, Load reads the file back with the program's own reader
// and returns the version only when the whole record is exactly the one of that version. A
// truncated, empty or mixed file fails to load or fails the comparison (rf::Error).

#include <cstdint>
#include <string>
#include <vector>

namespace rf::reliability {

enum class FileKind { Ini, Cfg, Cvna, Trk, Csv, S1p, Cdat, Mvna };

struct FileKindInfo {
  FileKind kind;
  const char* fileName; // in the test folder
};

const std::vector<FileKindInfo>& AllFileKinds();

void SaveVersion(FileKind kind, const std::string& path, int32_t version);
int32_t LoadVersion(FileKind kind, const std::string& path);

} // namespace rf::reliability
