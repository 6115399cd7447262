#pragma once
// A pseudo-terminal for link tests: the test plays the device on the master side while the
// link opens the slave path like any serial port.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rf::test {

class PtyPair {
public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      throw std::runtime_error("cannot open a pseudo-terminal");
    slavePath_ = ptsname(master_);
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return slavePath_; }

  // Writes everything (the device's reply bytes).
  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 1000);
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0)
        bytes.remove_prefix(static_cast<size_t>(n));
      else if (n < 0 && errno != EAGAIN && errno != EINTR)
        throw std::runtime_error("pseudo-terminal write failed");
    }
  }

  // Reads what the link sent until `count` bytes arrived or timeoutMs passed.
  std::string Read(size_t count, int timeoutMs) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    while (out.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0)
        break;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0)
        continue;
      const ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
      if (n <= 0)
        break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  // The device goes away, as when a USB adapter is unplugged.
  void CloseMaster() {
    if (master_ >= 0)
      ::close(master_);
    master_ = -1;
  }

private:
  int master_ = -1;
  std::string slavePath_;
};

} // namespace rf::test
