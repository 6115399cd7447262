/*
 * Starts a program as a child process with three pipes, optionally writes its standard input, and
 * collects its output and exit code. The constructor spawns it and keeps only the parent's ends:
 * the write end of stdin when asked, plus the read ends of stdout and stderr. Finish closes stdin,
 * reads both outputs with poll until both reach end of file or the deadline passes, then reaps the
 * child and turns its status into an exit code. RunTool does both steps for one run. The rest are
 * helpers: a temporary folder removed with its contents, file reading, and polling a log file for
 * a line.
 */
#include "toolrun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// posix_spawn is handed the parent's environment through this declaration, so the child inherits
// the test's variables.
extern char** environ;

namespace rf::clitest {

TToolProcess::TToolProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input, bool keepInputOpen) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err))
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // File actions run in order in the child: first the pipe ends become descriptors 0, 1 and 2,
  // then every original pipe descriptor is closed. Without the closes the child would hold the
  // write ends of its own stdout and stderr pipes, and the parent would never read end of file.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
    posix_spawn_file_actions_addclose(&fa, fd);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes the child's ends, so the output pipes report end of file once the child and
  // any process it started have closed them.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0)
    throw std::runtime_error("cannot start " + program);
  if (!input.empty())
    [[maybe_unused]] auto w = write(in[1], input.data(), input.size());
  // With keepInputOpen the write end stays open until Finish or the destructor closes it. A
  // program that runs until its input ends therefore keeps running until then.
  if (keepInputOpen)
    in_ = in[1];
  else
    close(in[1]); // the tool sees the end of its input after `input`
  out_ = out[0];
  err_ = err[0];
}

// A process never finished with Finish is killed and reaped here, so a failed assertion does not
// leave it running. Finish sets pid_ to -1, which skips this.
TToolProcess::~TToolProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0)
      close(fd);
}

void TToolProcess::Signal(int sig) {
  if (pid_ > 0)
    kill(pid_, sig);
}

TToolResult TToolProcess::Finish(int timeoutMs) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
  bool timedOut = false;
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  // The loop runs while either pipe is still open. Each pass waits at most the time left; the
  // deadline check at the top handles both a poll timeout and a poll failure, which only continue.
  while (out_ >= 0 || err_ >= 0) {
    const int left = static_cast<int>(
        duration_cast<milliseconds>(deadline - steady_clock::now()).count());
    if (left <= 0) {
      timedOut = true;
      // On timeout the child is killed and waitpid below still reaps it; the exit code is then -1
      // whatever the status says.
      kill(pid_, SIGKILL);
      break;
    }
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(fds, 2, left) <= 0)
      continue;
    for (int k = 0; k < 2; ++k) {
      int& fd = k == 0 ? out_ : err_;
      // POLLHUP and POLLERR also lead to a read. A read of 0 or less closes that side, so a pipe
      // that has hung up ends its loop instead of being polled again.
      if (fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char buf[65536];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        close(fd);
        fd = -1;
      } else {
        (k == 0 ? outText_ : errText_).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  TToolResult r;
  r.out = outText_;
  r.err = errText_;
  if (timedOut)
    r.exitCode = -1;
  else if (WIFEXITED(status))
    r.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    r.exitCode = 128 + WTERMSIG(status);
  return r;
}

TToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                    const std::string& input) {
  TToolProcess p(program, args, input);
  return p.Finish();
}

TTempDir::TTempDir() {
  // mkdtemp replaces the six X with a unique name and creates the folder, so tests running in
  // parallel get separate folders.
  char tmpl[] = "/tmp/clitest.XXXXXX";
  if (!mkdtemp(tmpl))
    throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails; a leftover
  // folder is ignored.
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  return std::filesystem::exists(path);
}

// A missing file gives an empty list. A trailing carriage return is stripped, so logs with CRLF
// line ends compare equal to plain strings.
std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream f(path);
  for (std::string line; std::getline(f, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Rereads the whole file every 10 ms and matches only at the start of a line. It returns false
// once the deadline passes, including when the file never appears.
bool WaitForLine(const std::string& path, const std::string& prefix, int timeoutMs) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
  while (steady_clock::now() < deadline) {
    for (const auto& l : LogLines(path))
      if (l.rfind(prefix, 0) == 0)
        return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

} // namespace rf::clitest
