#pragma once
// Runs a console tool as a process for the tests: arguments, optional standard input, its
// standard output and error, and its exit code; a signal can be sent while it runs.

#include <string>
#include <vector>

namespace rf::clitest {

struct TToolResult {
  int exitCode = -1; // 128 + signal when the process was killed by a signal
  std::string out;
  std::string err;
};

class TToolProcess {
public:
  // keepInputOpen: standard input stays open after `input` until Finish (a simulator
  // program runs until its input ends).
  TToolProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& input = {}, bool keepInputOpen = false);
  ~TToolProcess();
  TToolProcess(const TToolProcess&) = delete;
  TToolProcess& operator=(const TToolProcess&) = delete;

  void Signal(int sig);
  // Waits for the end (at most timeoutMs, then the process is killed and the result has
  // exit code -1) and collects its output.
  TToolResult Finish(int timeoutMs = 120000);

private:
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string outText_, errText_;
};

TToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                    const std::string& input = {});

// A fresh folder for one test's files, removed at the end.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// The simulator's command log as lines.
std::vector<std::string> LogLines(const std::string& path);
// Waits until the file holds a line starting with `prefix` (at most timeoutMs).
bool WaitForLine(const std::string& path, const std::string& prefix, int timeoutMs);

} // namespace rf::clitest
