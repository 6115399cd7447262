/*
 * Opens terminal devices in raw mode and carries command lines to them and received bytes back.
 * The PtyLineLink constructor opens the device and a wake pipe, then starts a reader thread that
 * polls both. Bytes from the device, with NULs dropped, go into the TRxBuf that the line methods
 * read. End of input marks the link disconnected with a port error.
 */
#include "ptylink.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/errors.h"

namespace rf::simtest {

int OpenRaw(const std::string& devicePath) {
  // O_NOCTTY keeps the device from becoming the test process's controlling terminal.
  const int fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0)
    throw PortError("Cannot open " + devicePath + ": " + std::strerror(errno));
  termios tio{};
  // If tcgetattr fails, the settings are left as they are. cfmakeraw turns off echo, line editing
  // and CR translation, so bytes pass unchanged.
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

// Stops at the first gap of quietMs with no data, or after maxMs; the deadline is checked only
// between reads.
std::string ReadRaw(int fd, int quietMs, int maxMs) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
  char buf[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0 || (p.revents & POLLIN) == 0)
      break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0)
      break;
    out.append(buf, std::size_t(n));
  }
  return out;
}

PtyLineLink::PtyLineLink(const std::string& devicePath, int lineTimeoutMs)
    : timeoutMs_(lineTimeoutMs) {
  fd_ = OpenRaw(devicePath);
  if (pipe(wake_) != 0) {
    close(fd_);
    throw PortError("Cannot create a pipe");
  }
  connected_ = true;
  reader_ = std::thread([this] { ReadLoop(); });
}

PtyLineLink::~PtyLineLink() {
  // The wake byte must come before join, or the thread stays in poll and join hangs. fd_ is closed
  // only after the thread has stopped using it.
  const char b = 1;
  [[maybe_unused]] auto r = write(wake_[1], &b, 1);
  reader_.join();
  close(fd_);
  close(wake_[0]);
  close(wake_[1]);
}

void PtyLineLink::SendCommand(std::string_view command) {
  if (!connected_)
    throw PortError("Port not open");
  std::string bytes(command);
  bytes += '\r';
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw PortError(std::string("Write failed: ") + std::strerror(errno));
    off += std::size_t(n);
  }
}

void PtyLineLink::ReadLoop() {
  char buf[4096];
  while (true) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR)
      break;
    // The wake pipe is checked before the device, so shutdown wins even when input is waiting.
    if (fds[1].revents != 0)
      return;
    if (fds[0].revents == 0)
      continue;
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n <= 0) {
      // The other side closed the terminal: the device is gone.
      connected_ = false;
      rx_.SetPortError("Device unplugged");
      return;
    }
    // The length passed on is the compacted count after NULs are removed.
    const auto end = std::remove(buf, buf + n, '\0');
    rx_.OnRxBuf(buf, int(end - buf));
  }
}

} // namespace rf::simtest
