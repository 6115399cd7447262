/*
 * Console side of the command-line tools: interrupt handling, prompts, progress output and
 * output-file checks. InstallInterrupt blocks SIGINT and SIGTERM and hands them to a detached
 * thread. That thread sets the shared cancel flag, aborts the link given to SetInterruptLink and
 * writes a byte to a wake pipe. TryPromptLine polls standard input and that pipe together, so an
 * interrupt ends a prompt through the cancel check instead of waiting for a line. Threads created
 * after InstallInterrupt inherit the blocked mask.
 */
#include "cliconsole.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "cliframe.h"
#include "text/numtext.h"

namespace rf::cli {

namespace {

TCancel gCancel;
std::atomic<bool> gInterrupted{false};
std::mutex gLinkMutex;
ILineLink* gLink = nullptr;
int gWake[2] = {-1, -1};

// Signals are taken here by sigwait on an ordinary thread, so locking gLinkMutex is allowed. The
// first signal cancels; the second exits at once.
void WatchSignals(sigset_t set) {
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0)
      continue;
    if (gInterrupted.exchange(true))
      _exit(exInterrupted); // the second Ctrl-C: the user does not want to wait
    gCancel.Request();
    {
      std::lock_guard lock(gLinkMutex);
      if (gLink)
        gLink->Abort();
    }
    const char b = 1;
    [[maybe_unused]] auto r = write(gWake[1], &b, 1);
  }
}

} // namespace

void InstallInterrupt() {
  // If the pipe fails, both ends are -1, which poll ignores, so prompts then watch standard input
  // alone.
  if (pipe(gWake) != 0)
    gWake[0] = gWake[1] = -1;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(WatchSignals, set).detach();
}

TCancel& InterruptFlag() {
  return gCancel;
}

bool Interrupted() {
  return gInterrupted.load();
}

void SetInterruptLink(ILineLink* link) {
  std::lock_guard lock(gLinkMutex);
  gLink = link;
}

std::string PromptLine(const std::string& text) {
  std::string line;
  if (!TryPromptLine(text, line))
    throw UsageError("standard input ended before the step was confirmed "
                     "(use --yes to run without prompts)");
  return line;
}

// Reads one byte at a time so nothing past the newline is taken from standard input. Cancellation
// is checked around every poll. End of input or a read error returns false and drops a partial
// line.
bool TryPromptLine(const std::string& text, std::string& out) {
  std::cerr << text << std::flush;
  std::string line;
  for (;;) {
    gCancel.Check();
    pollfd fds[2] = {{0, POLLIN, 0}, {gWake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      throw Error("cannot read standard input");
    }
    gCancel.Check();
    // A wake-pipe event alone only loops back to the cancel check.
    if (!(fds[0].revents & (POLLIN | POLLHUP)))
      continue;
    char c = 0;
    const ssize_t n = read(0, &c, 1);
    if (n <= 0)
      return false;
    if (c == '\n') {
      out = text::Trim(line);
      return true;
    }
    line.push_back(c);
  }
}

void PromptEnter(const std::string& text) {
  PromptLine(text + " Press Enter to continue, Ctrl-C to stop. ");
}

void Note(const std::string& text) {
  std::cerr << text << "\n" << std::flush;
}

TProgress::TProgress(std::string label, int total)
    : label_(std::move(label)), total_(total), tty_(isatty(2) == 1) {}

TProgress::~TProgress() {
  // Ends a bar line left half-drawn on the terminal.
  if (tty_ && shown_ >= 0 && !finished_)
    std::cerr << "\n" << std::flush;
}

// The percentage is computed in 64 bits so that done * 100 cannot overflow. On a terminal the bar
// is redrawn only when the percentage changes: 45 of 120 gives 37% and 11 of 30 marks. Elsewhere a
// line is printed once per tenth.
void TProgress::Update(int done) {
  if (total_ <= 0)
    return;
  const int pct = static_cast<int>(int64_t{done} * 100 / total_);
  if (tty_) {
    if (pct == shown_)
      return;
    shown_ = pct;
    const int width = 30, filled = pct * width / 100;
    std::cerr << "\r" << label_ << " [" << std::string(filled, '#')
              << std::string(width - filled, '.') << "] " << pct << "% " << std::flush;
  } else {
    const int tenth = pct / 10;
    if (tenth == shown_)
      return;
    shown_ = tenth;
    std::cerr << label_ << ": " << pct << "% (" << done << "/" << total_ << ")\n" << std::flush;
  }
}

// Draws 100% and ends the line; later calls do nothing.
void TProgress::Finish() {
  if (finished_)
    return;
  Update(total_);
  if (tty_)
    std::cerr << "\n" << std::flush;
  finished_ = true;
}

void WriteOutput(const std::string& path, std::string_view content) {
  // An empty path or "-" means standard output.
  if (path.empty() || path == "-") {
    std::cout << content << std::flush;
    return;
  }
  FileOp(path, [&] { text::WriteTextFileAtomic(path, content); });
}

// Checked in order: the path is not a folder, its folder exists, that folder is writable, and an
// existing file is writable. A bare file name checks "."; errors from the filesystem queries count
// as false.
void CheckWritable(const std::string& path) {
  if (path.empty() || path == "-")
    return;
  namespace fs = std::filesystem;
  const fs::path p(path);
  fs::path dir = p.parent_path();
  if (dir.empty())
    dir = ".";
  std::error_code ec;
  if (fs::is_directory(p, ec))
    throw FileError(path + ": is a folder");
  if (!fs::is_directory(dir, ec))
    throw FileError(path + ": folder \"" + dir.string() + "\" does not exist");
  if (access(dir.c_str(), W_OK) != 0)
    throw FileError(path + ": folder \"" + dir.string() + "\" is not writable");
  if (fs::exists(p, ec) && access(p.c_str(), W_OK) != 0)
    throw FileError(path + ": file is not writable");
}

} // namespace rf::cli
