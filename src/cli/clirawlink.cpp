/*
 * Records raw sweep replies by watching the commands that go out through SendCommand and tagging
 * each later reply from GetLine with its frequency. Every command has to pass through this link:
 * the start frequencies come from earlier "f" and "s" commands, and any other command stops the
 * tagging so that its replies are not recorded. RawPath checks the --raw target before the device
 * opens, and WriteRaw writes the collected text at the end.
 */
#include "clirawlink.h"

#include "base/errors.h"
#include "cliconsole.h"
#include "cliframe.h"
#include "text/numtext.h"

namespace rf::cli {

void TRawRecorder::SendCommand(std::string_view command) {
  inner_.SendCommand(command);
  const auto t = text::Split(text::Trim(command), ' ');
  int64_t a = 0, b = 0;
  const bool one = t.size() == 2 && text::TryStrToInt64(t[1], a);
  const bool two = t.size() == 3 && text::TryStrToInt64(t[1], a) && text::TryStrToInt64(t[2], b);
  if (one && t[0] == "f") {
    rfStartHz_ = a;
  } else if (one && t[0] == "s") {
    afStartHz_ = a;
  } else if (two && (t[0] == "r" || t[0] == "q" || t[0] == "l")) {
    // "l" sweeps start from the frequency set by "s"; "r" and "q" start from the one set by "f".
    startHz_ = t[0] == "l" ? afStartHz_ : rfStartHz_;
    stepHz_ = a;
    count_ = b;
    next_ = 0;
    return;
  } else if (one && t[0] == "g") {
    startHz_ = a;
    stepHz_ = 0;
    count_ = 1;
    next_ = 0;
    return;
  }
  // Any other command: its replies (identification, limits) are not readings.
  count_ = next_ = 0;
}

std::string TRawRecorder::GetLine() {
  std::string line;
  try {
    line = inner_.GetLine();
  } catch (const TimeoutError&) {
    // The sweep skips the point and goes on: so does the frequency count.
    if (next_ < count_)
      ++next_;
    throw;
  }
  if (next_ < count_) {
    const std::string reply = text::Trim(line);
    if (!reply.empty()) {
      // With start 1000000, step 1000 and next_ 3, the line begins "1003000". Empty replies are
      // not written but still move next_ on.
      text_ += std::to_string(startHz_ + next_ * stepHz_) + " " + reply + "\n";
      ++points_;
    }
    ++next_;
  }
  return line;
}

std::string TRawRecorder::Text(const std::string& heading) const {
  return "# " + heading + "\n" + text_;
}

std::string RawPath(const TArgs& args) {
  const std::string raw = args.Str("raw");
  // --raw given with an empty value or "-" is refused, because the recording always goes to a
  // file.
  if (args.Has("raw") && (raw.empty() || raw == "-"))
    throw UsageError("--raw: give a file name");
  CheckWritable(raw);
  return raw;
}

void WriteRaw(const std::string& path, const TRawRecorder& recorder, const std::string& version) {
  if (!path.empty())
    WriteOutput(path, recorder.Text("raw replies of " + version));
}

} // namespace rf::cli
