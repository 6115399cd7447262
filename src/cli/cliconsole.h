#pragma once
// The console side of the tools: Ctrl-C, progress on standard error, prompts on standard
// input, and data output to a file (atomic) or to standard output.
//
// Ctrl-C: InstallInterrupt blocks SIGINT and SIGTERM in the main thread before any other
// thread exists (every later thread inherits the mask) and starts one watcher thread that
// takes them with sigwait. The watcher is an ordinary thread, so it may lock and notify:
// it sets the cancel flag, aborts the link's pending line wait and wakes a prompt. The
// command sequence itself runs on the main thread over a TCancellableLink on that flag, ends
// its sweep cleanly (rest read out, outputs off) and throws AbortError, which the frame
// turns into exit code 130. A second Ctrl-C ends the process at once.

#include <string>
#include <string_view>

#include "serial/cancel.h"
#include "serial/linelink.h"

namespace rf::cli {

void InstallInterrupt();
// The flag that Ctrl-C sets.
TCancel& InterruptFlag();
bool Interrupted();
// The link whose line wait Ctrl-C ends (nullptr: none).
void SetInterruptLink(ILineLink* link);

// Waits for Enter on standard input after showing `text` on standard error. Throws AbortError
// on Ctrl-C and UsageError when standard input has ended.
void PromptEnter(const std::string& text);
// The same, returning the line typed (trimmed).
std::string PromptLine(const std::string& text);
// The same; false when standard input has ended.
bool TryPromptLine(const std::string& text, std::string& line);

// Progress of a long step on standard error: a bar redrawn in place when standard error is a
// terminal, else one plain line per tenth.
class TProgress {
public:
  TProgress(std::string label, int total);
  ~TProgress();
  void Update(int done);
  void Finish();

private:
  std::string label_;
  int total_;
  int shown_ = -1;
  bool tty_;
  bool finished_ = false;
};

// A message line on standard error.
void Note(const std::string& text);

// Writes `content` to `path` atomically, or to standard output for "-" or an empty path.
// Throws FileError naming the file.
void WriteOutput(const std::string& path, std::string_view content);

// Refuses an output path whose folder does not exist or cannot be written, before any device
// work starts (so a long sweep is not lost at the end).
void CheckWritable(const std::string& path);

} // namespace rf::cli
