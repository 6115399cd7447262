#pragma once
// Recording raw sessions (--raw): a link in front of the port that notes the sweep commands
// going out and, for each reply line of a sweep or single reading, its frequency. The text it
// gives is what the simulators replay: one line per point, the frequency in hertz, then the
// reply's numbers as the device sent them; "#" comment lines.

#include <cstdint>
#include <string>

#include "serial/linelink.h"

namespace rf::cli {

class TRawRecorder : public ILineLink {
public:
  explicit TRawRecorder(ILineLink& inner) : inner_(inner) {}

  void ClearBuffers() override { inner_.ClearBuffers(); }
  void SendCommand(std::string_view command) override;
  std::string GetLine() override;
  bool IsConnected() const override { return inner_.IsConnected(); }
  void Abort() override { inner_.Abort(); }
  int Drain(int quietMs, int maxMs) override { return inner_.Drain(quietMs, maxMs); }

  // The recording so far, after a comment line with `heading`.
  std::string Text(const std::string& heading) const;
  int Points() const { return points_; }

private:
  ILineLink& inner_;
  std::string text_;
  int points_ = 0;
  int64_t rfStartHz_ = 0, afStartHz_ = 0;
  // The sweep whose replies are awaited: reply k belongs to start + k * step.
  int64_t startHz_ = 0, stepHz_ = 0, count_ = 0, next_ = 0;
};

class TArgs;

// --raw: where the raw replies go, checked before the device is opened; empty for none.
std::string RawPath(const TArgs& args);
// Writes the recording (atomically) when `path` is not empty.
void WriteRaw(const std::string& path, const TRawRecorder& recorder, const std::string& version);

} // namespace rf::cli
