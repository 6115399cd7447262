#pragma once
// The line-oriented link every instrument command set is written against: the program writes
// a short command ended by a carriage return and reads reply lines, each with its own time-out.
// Implemented over the serial port (io library), and by a scripted fake in unit tests.

#include <string>
#include <string_view>

namespace rf {

// Time allowed for each reply line.
inline constexpr int kLineTimeoutMs = 5000;

class ILineLink {
public:
  virtual ~ILineLink() = default;

  // Discards every byte received so far (late replies, echo). Called before each command that
  // expects a reply.
  virtual void ClearBuffers() = 0;

  // Writes the command followed by one carriage return (byte 13), in one write. No line feed.
  virtual void SendCommand(std::string_view command) = 0;

  // Waits for the next complete reply line (carriage return not included).
  // Throws TimeoutError after kLineTimeoutMs, PortError when the link has failed,
  // AbortError when the user aborted the running sequence.
  virtual std::string GetLine() = 0;

  virtual bool IsConnected() const = 0;

  // Ends the current (or next) line wait at once with AbortError; any thread. One-shot: the
  // next ClearBuffers forgets it (see TCancel for the flag that does not forget).
  virtual void Abort() = 0;

  // After an abort the device may still be sending the rest of a sweep: discards lines until
  // none arrived for quietMs (at most maxMs in all), then empties the buffer, so the next
  // command starts clean. Returns the number of lines discarded.
  virtual int Drain(int quietMs, int maxMs = 60000) = 0;
};

} // namespace rf
