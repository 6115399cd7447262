#pragma once
// The device side shared by the tools: opening the port named by --port (a real port or a
// built-in simulator), switching the simulator's device under test, and the port list.

#include <QString>
#include <string>

#include "io/seriallink.h"

namespace rf::cli {

class TArgs;

// Opens --port at --baud (default 115200) and waits for the device to settle after DTR rises.
// A "sim:" port starts the simulator with the --sim-* options. Throws UsageError for a
// missing or malformed option and PortError (exit 2) with the port's reason, and on Linux how
// to get access when permission was denied.
void OpenDevice(SerialLink& link, const TArgs& args);

// Whether the open port is a built-in simulator.
bool IsSimulator(const SerialLink& link);

// Sends a control line ("dut short") to the simulator behind the link; throws rf::Error when
// the port is not a simulator or the line is refused.
void SimControl(SerialLink& link, const std::string& line);

// The serial ports with their USB description and ids, whether each can be opened (and why
// not), then the simulators; one port per line.
std::string PortListText();

// The port list as a JSON array.
std::string PortListJson();

// Keeps the link registered for Ctrl-C while a device command runs; closes the port at the
// end (the simulator stops with it).
class TDeviceScope {
public:
  explicit TDeviceScope(SerialLink& link);
  ~TDeviceScope();

private:
  SerialLink& link_;
};

} // namespace rf::cli
