// Saves that survive a kill: a child process saves every file kind over and over and is
// killed with SIGKILL at a random moment; each file on disk must then be the old or a new
// complete file, never empty or mixed, and what the killed saves leave behind must not stop
// the next save.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "savekinds.h"

namespace rf::reliability {
namespace {

namespace fs = std::filesystem;

class KilledSave : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("rf_killsave_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string PathOf(const FileKindInfo& k) const { return (dir / k.fileName).string(); }

  fs::path dir;
};

// Saves version first, first + 1, ... of every kind until killed; exits 3 when a save fails.
[[noreturn]] void SaveForever(const KilledSave& t, int32_t first,
                              const std::vector<std::string>& paths) {
  try {
    for (int32_t v = first;; ++v)
      for (size_t k = 0; k < AllFileKinds().size(); ++k)
        SaveVersion(AllFileKinds()[k].kind, paths[k], v);
  } catch (...) {
  }
  (void)t;
  _exit(3);
}

TEST_F(KilledSave, EveryFileIsTheOldOrANewCompleteOne) {
  const auto& kinds = AllFileKinds();
  std::vector<std::string> paths;
  std::map<std::string, int32_t> onDisk, changes;
  // One pass over every kind sets the scale of the kill moments, so that kills land before,
  // inside and after whole passes on fast and slow (sanitizer) builds alike.
  for (const auto& k : kinds) {
    paths.push_back(PathOf(k));
    SaveVersion(k.kind, paths.back(), 1);
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t k = 0; k < kinds.size(); ++k) {
    SaveVersion(kinds[k].kind, paths[k], 0);
    onDisk[kinds[k].fileName] = 0;
  }
  const auto pass =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  const int64_t killWindowUs = std::max<int64_t>(pass.count() * 6 / 5, 1000);

  std::mt19937 rng(20261213);
  constexpr int kRounds = 250;
  constexpr int32_t kRoundVersions = 100000;
  int changed = 0, leftovers = 0;
  for (int round = 1; round <= kRounds; ++round) {
    const int32_t first = round * kRoundVersions;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
      SaveForever(*this, first, paths);
    // Anywhere from before the first write to several saves in.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % killWindowUs));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process failed on its own (a save threw)";

    for (size_t k = 0; k < kinds.size(); ++k) {
      int32_t v = -1;
      try {
        v = LoadVersion(kinds[k].kind, paths[k]);
      } catch (const std::exception& e) {
        FAIL() << kinds[k].fileName << " after kill " << round << ": " << e.what();
      }
      const int32_t old = onDisk[kinds[k].fileName];
      EXPECT_TRUE(v == old || (v >= first && v < first + kRoundVersions))
          << kinds[k].fileName << " holds version " << v << ", neither the old " << old
          << " nor one of this round";
      changed += v != old;
      changes[kinds[k].fileName] += v != old;
      onDisk[kinds[k].fileName] = v;
    }
    // Only the killed process's own temporary files may be left, beside their target.
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (onDisk.count(name))
        continue;
      const auto dot = name.find(".tmp" + std::to_string(child) + "_");
      EXPECT_TRUE(dot != std::string::npos && onDisk.count(name.substr(0, dot)))
          << "unexpected file " << name;
      ++leftovers;
      fs::remove(entry.path()); // counted once
    }
  }
  // Every kind was saved between kills many times (else the test proved nothing).
  for (const auto& [name, n] : changes)
    EXPECT_GE(n, 10) << name;
  std::printf("%d kills, %d file changes seen, %d temporary files of killed saves\n", kRounds,
              changed, leftovers);
}

TEST_F(KilledSave, LeftTemporaryFilesDoNotStopTheNextSave) {
  // What a save killed in the middle leaves: a temporary file beside the target, also one
  // with the name this process would pick next.
  for (const auto& k : AllFileKinds()) {
    const std::string path = PathOf(k);
    SaveVersion(k.kind, path, 1);
    for (int n = 0; n < 20; ++n) {
      const std::string stale = path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(n);
      std::FILE* f = std::fopen(stale.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("half a fi", f);
      std::fclose(f);
    }
    SaveVersion(k.kind, path, 2);
    EXPECT_EQ(LoadVersion(k.kind, path), 2) << k.fileName;
  }
}

} // namespace
} // namespace rf::reliability
