// The kivsim and vnasim programs: device path on stdout, the link, control lines on stdin,
// clean exit, and refusal of bad options.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "kiv/kivproto.h"
#include "ptylink.h"
#include "vna/vnaproto.h"

// Runs the kivsim and vnasim programs as child processes with pipes on their stdin, stdout and
// stderr, and checks them only from outside. Program spawns one child, reads its stdout line by
// line against a deadline, writes control lines, closes its input, signals it and reaps it. Each
// device test reads the device path that the program prints first, talks to that device through
// PtyLineLink, and then checks the exit code, the stderr text, the removal of the link and the
// command log. The bad-option cases are one parameterized suite.
extern char** environ;

namespace rf::simtest {
namespace {

using namespace std::chrono;

class Program {
public:
  // Each pipe's child end becomes fd 0, 1 or 2 in the child. argv[0] is passed to posix_spawn as a
  // path, with no PATH search, so it must name the program file.
  explicit Program(std::vector<std::string> args) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err))
      throw Error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // After the dup2 steps the child closes all six original descriptors. Otherwise its own copy
    // of in[1] would keep its stdin open after CloseInput, and it would never see end of input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      posix_spawn_file_actions_addclose(&fa, fd);
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0)
      throw Error("spawn " + args[0]);
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes the child ends. Otherwise read on out_ or err_ would never return 0 once
    // the child has exited.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  // Kills and reaps only a child that Wait has not already reaped, because Wait sets pid_ to -1.
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_})
      if (fd >= 0)
        close(fd);
  }

  // One line of stdout, waiting at most timeoutMs; "" on time-out or end of output.
  std::string ReadLine(int timeoutMs = 3000) {
    // The deadline is fixed once for the whole call. If 1200 ms of a 3000 ms wait pass in earlier
    // reads, the next poll gets only the 1800 ms that are left.
    const auto end = steady_clock::now() + milliseconds(timeoutMs);
    while (true) {
      // Lines already buffered are served first. Bytes after the newline stay in outBuf_ for the
      // next call.
      if (const auto nl = outBuf_.find('\n'); nl != std::string::npos) {
        std::string line = outBuf_.substr(0, nl);
        outBuf_.erase(0, nl + 1);
        return line;
      }
      const int left = int(duration_cast<milliseconds>(end - steady_clock::now()).count());
      pollfd p{out_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0)
        return "";
      char buf[512];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0)
        return "";
      outBuf_.append(buf, std::size_t(n));
    }
  }
  // Blocks until every writer has closed stderr, so the tests call this only after the child has
  // ended.
  std::string ReadAllStderr() {
    std::string s;
    char buf[512];
    ssize_t n;
    while ((n = read(err_, buf, sizeof buf)) > 0)
      s.append(buf, std::size_t(n));
    return s;
  }
  void Write(const std::string& text) {
    ASSERT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size()));
  }
  void CloseInput() {
    close(in_);
    in_ = -1;
  }
  void Signal(int sig) { kill(pid_, sig); }
  // Exit code, or -1 when the program has not ended within timeoutMs.
  int Wait(int timeoutMs = 3000) {
    const auto end = steady_clock::now() + milliseconds(timeoutMs);
    int status = 0;
    while (steady_clock::now() < end) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    return -1;
  }

private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string outBuf_;
};

// The process id and the test name make each path distinct across concurrent test processes and
// across the tests of one run.
std::string TempName(const std::string& what) {
  return "/tmp/rfsim_" + what + "_" + std::to_string(getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Uses lstat, so a dangling symlink still counts as existing.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

TEST(KivsimProgram, ServesItsDeviceUntilEndOfInput) {
  const std::string link = TempName("link"), log = TempName("log");
  // The test expects the program to replace this dangling link with one to its own device, so
  // readlink must give the printed path.
  symlink("/nonexistent/stale", link.c_str()); // left behind by an earlier run
  Program p({KIVSIM_PATH, "--model", "xalt", "--dut", "r:25", "--link", link, "--log", log});
  const std::string device = p.ReadLine();
  ASSERT_TRUE(device.starts_with("/dev/")) << device;
  char target[256] = {};
  // One byte is held back because readlink writes no terminating NUL.
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), device);
  {
    PtyLineLink l(link);
    TKivDevice dev;
    IdentifyKiv(l, dev, KivGetVersion(l));
    EXPECT_EQ(dev.KivModel, 2);
  }
  p.Write("dut short\n");
  EXPECT_EQ(p.ReadLine(), "dut: short");
  // The program must survive the bad dut line and the unknown "next" line; both errors are looked
  // for in stderr later. The reply to status proves that the earlier lines were handled.
  p.Write("dut bogus\nnext\n");
  p.Write("status\n");
  EXPECT_NE(p.ReadLine().find("attenuator out"), std::string::npos);
  // Closing stdin is the clean end: exit code 0 and the link removed.
  p.CloseInput();
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_FALSE(Exists(link));
  const std::string err = p.ReadAllStderr();
  EXPECT_NE(err.find("Unknown device under test 'bogus'"), std::string::npos) << err;
  EXPECT_NE(err.find("not a crystal batch"), std::string::npos) << err;
  std::ifstream in(log);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  // The log holds the commands the device received, one per line; only the first two are checked.
  EXPECT_EQ(first, "w");
  EXPECT_EQ(second, "t");
  std::remove(log.c_str());
}

// SIGTERM must also end the program with code 0 and remove its link.
TEST(VnasimProgram, EndsOnSigtermAndRemovesItsLink) {
  const std::string link = TempName("link");
  Program p({VNASIM_PATH, "--id", "ohmfs", "--link", link});
  ASSERT_TRUE(p.ReadLine().starts_with("/dev/"));
  {
    PtyLineLink l(link);
    EXPECT_FALSE(UseQSweepFor(VNAGetVersion(l)));
  }
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_FALSE(Exists(link));
}

TEST(KivsimProgram, UnplugFaultEndsTheProgram) {
  // With --unplug-after 1 the first query is answered. The second throws PortError, because the
  // reader thread sees the terminal close.
  Program p({KIVSIM_PATH, "--model", "v3", "--unplug-after", "1"});
  const std::string device = p.ReadLine();
  PtyLineLink l(device, 3000);
  EXPECT_FALSE(KivGetVersion(l).empty());
  EXPECT_THROW(KivGetVersion(l), PortError);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_NE(p.ReadAllStderr().find("Unplugged"), std::string::npos);
}

struct BadArgs {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

// gtest uses this to show a parameter by its case name.
void PrintTo(const BadArgs& c, std::ostream* os) {
  *os << c.name;
}

class SimProgramOptions : public ::testing::TestWithParam<BadArgs> {};

// Exit code 2 marks a refused option. An empty ReadLine(100) shows that no device path was
// printed.
TEST_P(SimProgramOptions, BadOptionsAreRefused) {
  Program p(GetParam().args);
  EXPECT_EQ(p.Wait(), 2);
  EXPECT_EQ(p.ReadLine(100), "");
  EXPECT_NE(p.ReadAllStderr().find(GetParam().message), std::string::npos);
}

// The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Sim, SimProgramOptions,
    ::testing::Values(
        BadArgs{"no_model", {KIVSIM_PATH}, "--model is required"},
        BadArgs{"unknown_model", {KIVSIM_PATH, "--model", "v9"}, "Unknown model"},
        BadArgs{"bad_count", {KIVSIM_PATH, "--model", "v3", "--drop", "x"}, "needs a whole number"},
        BadArgs{"missing_value", {KIVSIM_PATH, "--model"}, "needs a value"},
        BadArgs{"unknown_option", {VNASIM_PATH, "--model", "v3"}, "Unknown option"},
        BadArgs{"bad_id", {VNASIM_PATH, "--id=fancy"}, "ohmfs or plain"}),
    [](const auto& info) { return std::string(info.param.name); });

// The options parse, but the dut value is invalid, so the exit code is 1, not 2.
TEST(SimProgramOptions, BadDeviceUnderTestFailsAtStart) {
  Program p({KIVSIM_PATH, "--model", "v3", "--dut", "r:-1"});
  EXPECT_EQ(p.Wait(), 1);
  EXPECT_NE(p.ReadAllStderr().find("must not be negative"), std::string::npos);
}

} // namespace
} // namespace rf::simtest
