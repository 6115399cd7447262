#include "sim/simserver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "sim/kivmodel.h"
#include "sim/replay.h"
#include "sim/vnamodel.h"

namespace rf::sim {

namespace {

using Clock = std::chrono::steady_clock;

// A client that stops reading fills the terminal's buffer; after this long without progress
// the rest of the line is lost, as it would be on a real serial line without flow control.
constexpr auto kStalledWriteLimit = std::chrono::seconds(2);
// Longest command kept; a longer run of bytes without CR is noise and is dropped.
constexpr std::size_t kMaxCommandLength = 1024;
// Noise of the flood fault: more than the programs' receive buffer keeps without a CR.
constexpr std::size_t kFloodBytes = (1u << 20) + 4096;

std::string SysError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::unique_ptr<Instrument> MakeInstrument(std::string_view portName, const SimOptions& o) {
  std::string_view name = portName;
  if (name.starts_with("sim:"))
    name.remove_prefix(4);
  auto dut = ParseDut(o.dut, o.seed);
  if (name.starts_with("kiv/")) {
    if (const KivEdition* ed = FindKivEdition(name.substr(4)))
      return std::make_unique<KivInstrument>(*ed, o.seed, std::move(dut), o.ident, o.xtalHz);
  } else if (name == "vna" || name == "vna/plain" || name == "vna/ohmfs") {
    return std::make_unique<VnaInstrument>(name == "vna/ohmfs", o.seed, std::move(dut), o.ident,
                                           o.xtalHz);
  }
  throw Error("Unknown simulator '" + std::string(portName) + "'");
}

} // namespace

std::unique_ptr<SimServer> SimServer::Start(std::string_view portName, const SimOptions& options) {
  CheckOptions(options);
  std::unique_ptr<Instrument> instrument = MakeInstrument(portName, options);
  if (!options.replayPath.empty())
    instrument = std::make_unique<ReplayInstrument>(std::move(instrument),
                                                    LoadRawRecording(options.replayPath));
  std::unique_ptr<SimServer> server(new SimServer(std::move(instrument), options));
  if (!options.logPath.empty()) {
    server->log_.open(options.logPath, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!server->log_)
      throw Error("Cannot create log file \"" + options.logPath + "\"");
  }
  server->OpenPty();
  server->thread_ = std::thread([s = server.get()] { s->Run(); });
  return server;
}

SimServer::SimServer(std::unique_ptr<Instrument> instrument, const SimOptions& options)
    : instrument_(std::move(instrument)), options_(options) {}

SimServer::~SimServer() {
  Stop();
}

void SimServer::OpenPty() {
  int pipeFds[2];
  if (pipe(pipeFds) != 0)
    throw Error(SysError("Cannot create the simulator's wake-up pipe"));
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];

  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0)
    throw Error(SysError("Cannot open a pseudo-terminal"));
  char name[128];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name))
    throw Error(SysError("Cannot set up the pseudo-terminal"));
  devicePath_ = name;

  slaveHold_ = open(name, O_RDWR | O_NOCTTY);
  if (slaveHold_ < 0)
    throw Error(SysError("Cannot open " + devicePath_));
  termios tio{};
  if (tcgetattr(slaveHold_, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(slaveHold_, TCSANOW, &tio);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(wakeRead_, F_SETFL, fcntl(wakeRead_, F_GETFL) | O_NONBLOCK);
}

void SimServer::ClosePty() {
  if (master_ >= 0)
    close(master_);
  if (slaveHold_ >= 0)
    close(slaveHold_);
  master_ = slaveHold_ = -1;
}

void SimServer::Stop() {
  {
    std::lock_guard lock(stopMu_);
    if (stopping_.exchange(true) && !thread_.joinable())
      return;
  }
  stopCv_.notify_all();
  if (wakeWrite_ >= 0) {
    const char b = 1;
    [[maybe_unused]] auto r = write(wakeWrite_, &b, 1);
  }
  if (thread_.joinable())
    thread_.join();
  ClosePty();
  for (int* fd : {&wakeRead_, &wakeWrite_})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  if (log_.is_open())
    log_.close();
}

void SimServer::Control(const std::string& line) {
  instrument_->Control(line);
}
std::string SimServer::DutDescription() const {
  return instrument_->DutDescription();
}
std::string SimServer::Status() const {
  return instrument_->Status();
}
std::string SimServer::Identification() const {
  return instrument_->Identification();
}

void SimServer::Run() {
  std::string pending;
  bool overlong = false;
  char buf[512];
  while (!stopping_ && !unplugged_) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (fds[1].revents != 0)
      break;
    if ((fds[0].revents & POLLIN) == 0) {
      // Hang-up without data: wait a little instead of spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN && errno != EINTR)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    for (ssize_t k = 0; k < n && !stopping_ && !unplugged_; ++k) {
      const char c = buf[k];
      if (c == '\r') {
        if (!overlong && !pending.empty())
          HandleCommand(pending);
        pending.clear();
        overlong = false;
      } else if (c != '\n' && c != '\0') {
        if (pending.size() < kMaxCommandLength)
          pending += c;
        else
          overlong = true;
      }
    }
  }
}

void SimServer::HandleCommand(const std::string& command) {
  if (log_.is_open()) {
    log_ << command << '\n';
    log_.flush();
  }
  try {
    instrument_->Execute(command, [this](const std::string& line) { return SendLine(line); });
  } catch (const std::exception&) {
    // A model failure must not take the device down; the command simply gets no reply.
  }
}

bool SimServer::SendLine(const std::string& line) {
  if (stopping_ || unplugged_)
    return false;
  const int64_t no = ++lineNo_;
  const SimOptions& o = options_;
  if (o.unplugAfter >= 0 && no > o.unplugAfter) {
    // The lines sent before the unplug are on the wire: closing the terminal would throw away
    // what the client has not read yet, so give it a moment to take them.
    WaitUntilRead(std::chrono::milliseconds(500));
    // Flag first: a client that sees the hang-up may ask at once whether it was unplugged.
    unplugged_ = true;
    ClosePty();
    return false;
  }
  if (o.silentAfter >= 0 && no > o.silentAfter)
    return true;
  if (o.dropEvery > 0 && no % o.dropEvery == 0)
    return true;

  std::string text = line;
  if (o.corruptEvery > 0 && no % o.corruptEvery == 0) {
    if (text.empty())
      text.push_back('#'); // the line was empty: it becomes the mark alone
    else
      text[text.size() / 2] = '#';
  }
  const bool stray = o.strayEvery > 0 && no % o.strayEvery == 0;
  const bool nextStray = o.strayEvery > 0 && (no + 1) % o.strayEvery == 0;
  std::string bytes;
  if (o.floodAfter >= 0 && no == o.floodAfter + 1)
    bytes.assign(kFloodBytes, '~');
  if (stray)
    bytes += '\0';
  if (lfOwed_)
    bytes += '\n';
  bytes += text;
  if (stray)
    bytes += '\0';
  bytes += '\r';
  if (!nextStray)
    bytes += '\n';
  lfOwed_ = nextStray;
  return WriteBytes(bytes);
}

void SimServer::WaitUntilRead(std::chrono::milliseconds limit) {
  // The kernel hands written bytes to the terminal's input queue a little later, so an empty
  // queue only counts once the bytes have had time to get there.
  const auto deadline = Clock::now() + limit;
  int queued = 0;
  do
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  while (!stopping_ && ioctl(slaveHold_, TIOCINQ, &queued) == 0 && queued > 0 &&
         Clock::now() < deadline);
}

bool SimServer::SleepUntil(Clock::time_point t) {
  std::unique_lock lock(stopMu_);
  return !stopCv_.wait_until(lock, t, [this] { return stopping_.load(); });
}

bool SimServer::WriteBytes(const std::string& bytes) {
  if (options_.baud > 0) {
    // The line is complete at the receiver once its last byte has been shifted out.
    // A late wake-up of this thread must not stretch the line: the schedule only restarts from
    // now when the line has really been idle for a while (between commands).
    const auto now = Clock::now();
    if (nextTx_ + std::chrono::milliseconds(50) < now)
      nextTx_ = now;
    nextTx_ += std::chrono::nanoseconds(int64_t(bytes.size()) * 10'000'000'000 / options_.baud);
    if (!SleepUntil(nextTx_))
      return false;
  }
  std::size_t off = 0;
  auto lastProgress = Clock::now();
  while (off < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += std::size_t(n);
      lastProgress = Clock::now();
      stalled_ = false;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN)
      return false;
    if (stalled_ || Clock::now() - lastProgress > kStalledWriteLimit) {
      stalled_ = true; // nobody reads: the rest goes nowhere, as on a wire without flow control
      return true;
    }
    pollfd fds[2] = {{master_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
    poll(fds, 2, 50);
    if (stopping_)
      return false;
  }
  return true;
}

} // namespace rf::sim
