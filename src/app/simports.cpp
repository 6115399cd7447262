/*
 * Provides the simulator ports in two build variants chosen by RF_SIM_PTY. With pseudo-terminals,
 * each registered factory starts a sim::SimServer and wraps it in ServerPort, which forwards each
 * SimPort call to the server. Without them, the same prefix is registered with no names and a
 * factory that always throws. Registration goes either to the process-wide registry or to a single
 * link. OpenPort registers on the link before opening it, so that link's options are the ones
 * used.
 */
#include "simports.h"

#include <memory>
#include <utility>

#include "base/errors.h"


#if RF_SIM_PTY
#include "sim/kivmodel.h"
#include "sim/simserver.h"
#endif

namespace rf::simports {

#if RF_SIM_PTY

// Compile-time check that the published slope is the reciprocal of the simulator's counts per dB.
static_assert(kKivDbPerCount == 1 / sim::KivInstrument::kCountsPerDb,
              "the published slope must be the simulator's own");

namespace {

// Owns its server, so destroying the port destroys the simulator.
class ServerPort final : public SimPort {
public:
  explicit ServerPort(std::unique_ptr<sim::SimServer> server) : server_(std::move(server)) {}
  QString DevicePath() const override { return QString::fromStdString(server_->DevicePath()); }
  void Stop() override { server_->Stop(); }
  void Control(const std::string& line) override { server_->Control(line); }
  std::string DutDescription() const override { return server_->DutDescription(); }
  std::string Status() const override { return server_->Status(); }
  bool Unplugged() const override { return server_->Unplugged(); }

private:
  std::unique_ptr<sim::SimServer> server_;
};

std::unique_ptr<VirtualPort> Start(const QString& portName, const sim::SimOptions& options) {
  return std::make_unique<ServerPort>(sim::SimServer::Start(portName.toStdString(), options));
}

} // namespace

bool Available() {
  return true;
}

QStringList Names() {
  QStringList names;
  for (const std::string& name : sim::SimulatorPortNames())
    names << QString::fromStdString(name);
  return names;
}

void RegisterForProcess() {
  VirtualPortRegistry::Process().Register(kPrefix, Names(), [](const QString& name, qint32 baud) {
    sim::SimOptions options;
    // Only the baud rate comes from the link; every other option keeps its default.
    options.baud = baud; // paced like the real link
    return Start(name, options);
  });
}

void RegisterOn(SerialLink& link, const sim::SimOptions& options) {
  // The options are captured by value and the factory's baud argument is ignored, so options.baud
  // sets the pacing.
  link.VirtualPorts().Register(kPrefix, Names(), [options](const QString& name, qint32) {
    return Start(name, options);
  });
}

#else // no pseudo-terminals: no simulator ports are offered, and asking for one says why

namespace {

// Always throws. With an empty name list the prefix never shows in port lists, yet opening any
// "sim:" name gives this message.
std::unique_ptr<VirtualPort> Refuse(const QString& portName, qint32) {
  throw Error("Cannot open " + portName.toStdString() +
              ": this build has no simulators (they need pseudo-terminals)");
}

} // namespace

bool Available() {
  return false;
}

QStringList Names() {
  return {};
}

void RegisterForProcess() {
  VirtualPortRegistry::Process().Register(kPrefix, {}, Refuse);
}

void RegisterOn(SerialLink& link, const sim::SimOptions&) {
  link.VirtualPorts().Register(kPrefix, {}, Refuse);
}

#endif

void OpenPort(SerialLink& link, const QString& portName, qint32 baud,
              const sim::SimOptions& options) {
  RegisterOn(link, options);
  link.OpenPort(portName, baud);
}

SimPort* Simulator(const SerialLink& link) {
  // nullptr when the active virtual port is not a SimPort, or when there is none.
  return dynamic_cast<SimPort*>(link.ActiveVirtualPort());
}

} // namespace rf::simports
