#pragma once
// Shared helpers of the fuzz targets: the input handed to a file reader through a scratch file
// on tmpfs, reading a file back as bytes, and property checks that stop the run with a message
// (libFuzzer then saves the input that broke the property).

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace rf::fuzz {

// A scratch file of this process, in memory-backed /dev/shm where it exists, so that the
// millions of writes of a run never touch a disk. Different suffixes give different files.
inline std::string ScratchPath(std::string_view suffix) {
  static const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return dir + "/rffuzz_" + std::to_string(getpid()) + "_" + std::string(suffix);
}

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::abort();
  }
  if (size != 0 && std::fwrite(data, 1, size, f) != size)
    std::abort();
  std::fclose(f);
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "\n*** property broken at %s:%d: %s\n", file, line, what);
  std::abort();
}

} // namespace rf::fuzz

// A property of the reader under test; its failure is reported like a crash.
#define FUZZ_CHECK(...)                                                                            \
  do {                                                                                             \
    if (!(__VA_ARGS__))                                                                            \
      ::rf::fuzz::Fail(#__VA_ARGS__, __FILE__, __LINE__);                                          \
  } while (0)
