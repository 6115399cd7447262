#pragma once
// An instrument simulator on a pseudo-terminal: the programs open its device path like any
// serial port. A thread of its own reads commands ended by CR (LF and NUL bytes are ignored),
// runs them on the instrument model and answers lines ended by CR LF, paced by the clock at
// the chosen baud rate. Faults can be switched on to test how clients cope with a bad link.
// Used by the kivsim and vnasim programs and in-process by the serial link for "sim:" ports.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace rf::sim {

class Instrument;

// The simulators offered after the real ports, as port names.
std::vector<std::string> SimulatorPortNames();

struct SimOptions {
  std::string dut = "through"; // device under test, see DutSyntaxHelp()
  uint32_t seed = 1;           // noise and part spreads; the same seed gives the same readings
  int baud = 0;                // > 0: output paced at 10 bits per byte; 0: as fast as possible

  // Faults. Reply lines are numbered from 1 over the whole session.
  int dropEvery = 0;    // > 0: every Nth line is not sent
  int corruptEvery = 0; // > 0: the middle character of every Nth line becomes '#'
  int silentAfter = -1; // >= 0: nothing is sent after N lines (commands are still read)
  int unplugAfter = -1; // >= 0: the pseudo-terminal is closed after N lines
  // > 0: every Nth line goes out as NUL LF text NUL CR, the line before it ending in CR alone,
  // so a reader that drops NUL bytes and one leading LF still gets the same lines.
  int strayEvery = 0;

  std::string logPath;       // not empty: every command received, one per line
  std::string ident;         // not empty: replaces the identification line
  std::string replayPath;    // not empty: sweeps and readings answered from this raw recording
  int32_t xtalHz = 25003600; // true reference crystal frequency (the device assumes it too)
};

class SimServer {
public:
  // portName: "sim:kiv/v3", "kiv/v3", "sim:vna", "vna/ohmfs", ... (see SimulatorPortNames).
  // Throws rf::Error for an unknown name, a bad device under test or option, a log file that
  // cannot be created, or when no pseudo-terminal can be opened.
  static std::unique_ptr<SimServer> Start(std::string_view portName, const SimOptions& options);

  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Slave device path to open like a serial port ("/dev/pts/5").
  const std::string& DevicePath() const { return devicePath_; }

  // A control line as typed on the programs' standard input (thread-safe): "dut short",
  // "next". Throws rf::Error for a bad line; nothing changes then.
  void Control(const std::string& line);

  std::string DutDescription() const;
  std::string Status() const;         // generator and switch state
  std::string Identification() const; // the "w" reply

  // The pseudo-terminal was closed by the unplug fault.
  bool Unplugged() const { return unplugged_; }

  // Ends the thread and closes the pseudo-terminal; a client's reads then fail. Idempotent.
  void Stop();

private:
  SimServer(std::unique_ptr<Instrument> instrument, const SimOptions& options);
  void OpenPty();
  void Run();
  void HandleCommand(const std::string& command);
  bool SendLine(const std::string& line);
  bool WriteBytes(const std::string& bytes);
  bool SleepUntil(std::chrono::steady_clock::time_point t);
  void ClosePty();

  std::unique_ptr<Instrument> instrument_;
  SimOptions options_;
  std::string devicePath_;
  int master_ = -1;
  int slaveHold_ = -1; // keeps the terminal alive while no client has it open
  int wakeRead_ = -1, wakeWrite_ = -1;
  std::ofstream log_;

  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> unplugged_{false};
  std::mutex stopMu_;
  std::condition_variable stopCv_;

  // Server thread only.
  int64_t lineNo_ = 0;
  bool lfOwed_ = false;  // the last line went out without its LF (a stray line follows)
  bool stalled_ = false; // nobody reads: lines are lost until the terminal takes bytes again
  std::chrono::steady_clock::time_point nextTx_{};
};

} // namespace rf::sim
