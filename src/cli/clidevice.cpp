/*
 * Opens the port named by --port, either a real serial port or a built-in simulator, lists the
 * ports as text or JSON, and ties a device command's link to Ctrl-C. OpenDevice rejects --sim-*
 * options on a real port, opens the port, and rewraps any PortError so it carries the port name
 * and, on Linux, an access hint. TDeviceScope belongs right after a successful OpenDevice: it
 * registers the link for interrupts and, when it goes out of scope, unregisters it and closes the
 * port. Both port lists probe every real port by opening and closing it.
 */
#include "clidevice.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <cstdio>

#include "cliconsole.h"
#include "cliframe.h"
#include "clijson.h"
#include "simports.h"

namespace rf::cli {

namespace {

std::string AccessHint(const std::string& reason) {
#ifdef __linux__
  // Matching "ermission" catches both "Permission" and "permission". On other platforms, and for
  // any other reason, the result is empty, so callers can always append it.
  if (reason.find("ermission") != std::string::npos)
    return " (on Linux: add yourself to the group that owns the port, usually 'dialout': "
           "sudo usermod -aG dialout $USER, then log in again)";
#endif
  (void)reason;
  return {};
}

// Keeps the order that simports::Names gives, so simulators are listed in that order after the
// real ports.
std::vector<std::string> SimulatorNames() {
  std::vector<std::string> names;
  for (const QString& p : simports::Names())
    names.push_back(p.toStdString());
  return names;
}

} // namespace

// Everything the tools know of the simulators' options is in this function, so that a change
// in how simulator ports are started touches one place.
void OpenDevice(SerialLink& link, const TArgs& args) {
  // Required throws UsageError when --port is absent, before anything is opened.
  const std::string port = args.Required("port");
  const auto baud = static_cast<int32_t>(args.Int("baud", SerialLink::kDefaultBaud, 300, 4000000));
  const bool sim = QString::fromStdString(port).startsWith(simports::kPrefix);
  // A --sim-* option with a real port is refused rather than silently ignored.
  if (!sim)
    for (const char* o : {"sim-dut", "sim-seed", "sim-baud", "sim-log", "sim-replay"})
      if (args.Has(o))
        throw UsageError(std::string("--") + o + " needs a simulator port (--port sim:...)");
  try {
    if (sim) {
      sim::SimOptions options;
      // --sim-baud falls back to the link's baud; 0 is accepted, which the option help describes
      // as unpaced.
      options.baud = static_cast<int>(args.Int("sim-baud", baud, 0, 4000000));
      // The range 0 to 4294967295 covers exactly the values that fit the uint32_t seed.
      options.seed = static_cast<uint32_t>(args.Int("sim-seed", 1, 0, 4294967295LL));
      options.dut = args.Str("sim-dut", options.dut);
      options.logPath = args.Str("sim-log");
      options.replayPath = args.Str("sim-replay");
      simports::OpenPort(link, QString::fromStdString(port), baud, options);
    } else {
      link.OpenPort(QString::fromStdString(port), baud);
    }
  } catch (const PortError& e) {
    // Only PortError is rewrapped, for example "--port /dev/ttyUSB0: Permission denied" followed
    // by the Linux hint; other errors pass through unchanged.
    throw PortError("--port " + port + ": " + e.what() + AccessHint(e.what()));
  }
  // The device may reset when DTR rises; a simulator is ready at once.
  if (!sim)
    QThread::msleep(200);
}

// Decides by the port name's prefix alone, so it works on any link that has an open port.
bool IsSimulator(const SerialLink& link) {
  return link.PortName().startsWith(simports::kPrefix);
}

void SimControl(SerialLink& link, const std::string& line) {
  SimPort* simulator = simports::Simulator(link);
  // A null simulator means the link is not behind a simulator port.
  if (!simulator)
    throw Error("not a simulator port");
  simulator->Control(line);
}

std::string PortListText() {
  std::string s;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    s += info.systemLocation().toStdString();
    if (!info.description().isEmpty())
      s += "  " + info.description().toStdString();
    if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
      char ids[32];
      // Four hex digits per id, for example "  [1a2b:3c4d]"; the text list shows ids only when
      // both are known.
      std::snprintf(ids, sizeof ids, "  [%04x:%04x]", info.vendorIdentifier(),
                    info.productIdentifier());
      s += ids;
    }
    // A trial open with ReadWrite; a port held by another process is listed as "cannot be opened"
    // with the reason.
    QSerialPort probe(info);
    if (probe.open(QIODevice::ReadWrite))
      probe.close();
    else
      s += "  (cannot be opened: " + probe.errorString().toStdString() +
           AccessHint(probe.errorString().toStdString()) + ")";
    s += "\n";
  }
  for (const auto& name : SimulatorNames())
    s += name + "  built-in simulator\n";
  return s;
}

std::string PortListJson() {
  TJsonArray list;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    TJsonObject o;
    o.Str("port", info.systemLocation().toStdString());
    o.Str("description", info.description().toStdString());
    // Unlike the text list, vid and pid are each added on their own when present.
    if (info.hasVendorIdentifier())
      o.Num("vid", info.vendorIdentifier());
    if (info.hasProductIdentifier())
      o.Num("pid", info.productIdentifier());
    QSerialPort probe(info);
    const bool ok = probe.open(QIODevice::ReadWrite);
    if (ok)
      probe.close();
    o.Bool("available", ok);
    // The "error" field appears only for ports that failed the trial open.
    if (!ok)
      o.Str("error", probe.errorString().toStdString());
    o.Bool("simulator", false);
    list.Add(o);
  }
  // Simulators are always reported as available, since they are not probed.
  for (const auto& name : SimulatorNames()) {
    TJsonObject o;
    o.Str("port", name);
    o.Str("description", "built-in simulator");
    o.Bool("available", true);
    o.Bool("simulator", true);
    list.Add(o);
  }
  return list.Text() + "\n";
}

TDeviceScope::TDeviceScope(SerialLink& link) : link_(link) {
  SetInterruptLink(&link_);
}

TDeviceScope::~TDeviceScope() {
  // The link is unregistered before the close, so a late Ctrl-C no longer targets a port that is
  // going away.
  SetInterruptLink(nullptr);
  // The written bytes are flushed to the port on close, but a built-in simulator reads its
  // terminal on a thread of its own and stops with the port: give it time to take the last
  // commands (outputs off) before it goes.
  if (IsSimulator(link_))
    QThread::msleep(100);
  link_.ClosePort();
}

} // namespace rf::cli
