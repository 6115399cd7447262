#pragma once
// The built-in instrument simulators as virtual ports of the serial link. A program registers
// them once ("sim:kiv/<model>", "sim:vna", ...); opening such a name then starts the simulator
// in-process on a pseudo-terminal and connects to it through the same code path as hardware.
// Where there are no pseudo-terminals the port lists show real ports only, and opening a "sim:"
// name fails with a PortError that says this build has no simulators.

#include <QString>
#include <QStringList>

#include <string>

#include "seriallink.h"
#include "sim/simoptions.h"
#include "virtualport.h"

namespace rf {

// The running simulator behind an open link.
class SimPort : public VirtualPort {
public:
  // A control line as typed on the simulator programs' standard input ("dut short", "next").
  // Throws rf::Error for a bad line; nothing changes then.
  virtual void Control(const std::string& line) = 0;
  virtual std::string DutDescription() const = 0;
  virtual std::string Status() const = 0; // generator and switch state
  // The pseudo-terminal was closed by the unplug fault.
  virtual bool Unplugged() const = 0;
};

namespace simports {

// Prefix of every simulator port name.
inline const QString kPrefix = QStringLiteral("sim:");

// The Kiv simulator's log detectors all have this slope: a through calibration with it reads
// the simulated devices under test in true dB (the demo's reference calibration).
inline constexpr double kKivDbPerCount = 0.09765625;

// Whether this build has the simulators' transport.
bool Available();
// The simulator port names; empty when not Available().
QStringList Names();

// Registers the simulators for every link of the process (SerialLink::AvailablePorts then
// lists them), each paced at its link's baud rate with default options otherwise.
void RegisterForProcess();
// Registers them on one link only with these options (options.baud 0: replies as fast as
// possible); replaces what was registered there before and takes precedence over the process.
void RegisterOn(SerialLink& link, const sim::SimOptions& options);
// RegisterOn(link, options), then link.OpenPort(portName, baud).
void OpenPort(SerialLink& link, const QString& portName, qint32 baud,
              const sim::SimOptions& options);

// The simulator behind the link's open port; nullptr for a real port or a closed link.
SimPort* Simulator(const SerialLink& link);

} // namespace simports
} // namespace rf
