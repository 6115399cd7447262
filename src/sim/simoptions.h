#pragma once
// What a simulator session is started with, and the simulators there are. Plain data: it builds
// everywhere, also where the pseudo-terminal transport (simserver.h) does not.

#include <cstdint>
#include <string>
#include <vector>

namespace rf::sim {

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
  // >= 0: line N + 1 is preceded by a run of noise without CR, longer than any reader buffers,
  // as from a device that babbles after a brown-out.
  int floodAfter = -1;

  std::string logPath;       // not empty: every command received, one per line
  std::string ident;         // not empty: replaces the identification line
  std::string replayPath;    // not empty: sweeps and readings answered from this raw recording
  int32_t xtalHz = 25003600; // true reference crystal frequency (the device assumes it too)
};

// Throws rf::Error for a negative baud rate, fault interval or line count, or a crystal
// frequency that is not positive.
void CheckOptions(const SimOptions& options);

} // namespace rf::sim
