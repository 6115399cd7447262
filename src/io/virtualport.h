#pragma once
// Ports that exist only inside this process. A program registers a port name prefix with a
// starter; when the serial link is asked to open a name with that prefix, the starter brings
// the port up (for example an instrument simulator on a pseudo-terminal) and hands back the
// device path that the link then opens like real hardware. The serial library itself knows
// nothing of what stands behind such a port.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

// A running virtual port.
class VirtualPort {
public:
  virtual ~VirtualPort() = default;
  // The device path the link opens ("/dev/pts/5").
  virtual QString DevicePath() const = 0;
  // Takes the port down; the link's reads then fail. Called once by the link on close.
  virtual void Stop() = 0;
};

// Starts the port named portName (it begins with the registered prefix) for a link opened at
// baud. Throws an exception whose text says what is wrong (an unknown name, no resources).
using VirtualPortStarter =
    std::function<std::unique_ptr<VirtualPort>(const QString& portName, qint32 baud)>;

// Prefixes and their starters. Thread-safe; a later registration of the same prefix replaces
// the earlier one.
class VirtualPortRegistry {
public:
  // names: the ports offered in port lists (each begins with prefix). Throws rf::Error for an
  // empty prefix or starter.
  void Register(const QString& prefix, const QStringList& names, VirtualPortStarter starter);
  void Unregister(const QString& prefix);
  // The starter of the longest registered prefix that portName begins with, or an empty one.
  VirtualPortStarter Find(const QString& portName) const;
  // Every offered name, in registration order.
  QStringList Names() const;

  // The registry every link consults after its own.
  static VirtualPortRegistry& Process();

private:
  struct Entry {
    QString prefix;
    QStringList names;
    VirtualPortStarter starter;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

} // namespace rf
