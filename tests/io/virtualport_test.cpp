// Virtual ports: a registered name prefix starts a port of the program's own (the programs'
// simulators) and the serial link opens its device path like hardware.

#include <QSerialPortInfo>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/errors.h"
#include "ptypair.h"
#include "seriallink.h"
#include "virtualport.h"

namespace rf {
namespace {

using test::PtyPair;

// What the test's virtual ports saw.
struct Record {
  QStringList started; // "name@baud" per start
  // Counted by FakePort::Stop; the tests compare it to see that the link stops a started port
  // exactly once.
  int stops = 0;
};

// A virtual port whose device is a pseudo-terminal the test plays.
class FakePort : public VirtualPort {
public:
  FakePort(QString path, Record& record) : path_(std::move(path)), record_(record) {}
  QString DevicePath() const override { return path_; }
  // Only counted: the device is the test's pseudo-terminal, so stopping has nothing of its own to
  // tear down.
  void Stop() override { ++record_.stops; }

private:
  QString path_;
  Record& record_;
};

// The path is captured by value and the record by reference, so the Record must outlive every
// registration that uses this starter. Each start logs "name@baud" and makes a fresh FakePort on
// the same device path.
VirtualPortStarter StarterFor(const QString& path, Record& record) {
  return [path, &record](const QString& name, qint32 baud) {
    record.started << name + "@" + QString::number(baud);
    return std::make_unique<FakePort>(path, record);
  };
}

// Which registry a test registers in: the link's own or the process-wide one. Each fixture test
// runs against both.
enum class Where { Link, Process };

class VirtualPortOpen : public ::testing::TestWithParam<Where> {
protected:
  // A process-wide registration would outlive the test and catch the "fake:" names of later tests.
  void TearDown() override { VirtualPortRegistry::Process().Unregister("fake:"); }
  VirtualPortRegistry& Registry() {
    return GetParam() == Where::Link ? link.VirtualPorts() : VirtualPortRegistry::Process();
  }

  PtyPair pty;
  Record record;
  // Members are destroyed in reverse order, so the link goes before the Record its FakePort writes
  // to and the pseudo-terminal it opened.
  SerialLink link;
};

TEST_P(VirtualPortOpen, RegisteredPrefixOpensThroughItAndClosingStopsIt) {
  // The starter gets both the opened name and the baud, which is how the record comes to read
  // "fake:one@9600".
  Registry().Register("fake:", {"fake:one"}, StarterFor(QString::fromStdString(pty.SlavePath()), record));
  link.OpenPort("fake:one", 9600);

  EXPECT_EQ(record.started, QStringList{"fake:one@9600"});
  EXPECT_TRUE(link.IsConnected());
  EXPECT_EQ(link.PortName(), "fake:one");
  // The link keeps the virtual name as its port name but reads and writes the started port's
  // device.
  EXPECT_EQ(link.DevicePath().toStdString(), pty.SlavePath());
  ASSERT_NE(link.ActiveVirtualPort(), nullptr);
  // The command reaches the pseudo-terminal's other end with a CR appended. A CR-ended reply comes
  // back from GetLine without it.
  link.SendCommand("w");
  EXPECT_EQ(pty.Read(2, 5000), "w\r");
  pty.Write("hello\r");
  EXPECT_EQ(link.GetLine(), "hello");

  EXPECT_EQ(record.stops, 0);
  link.ClosePort();
  EXPECT_EQ(record.stops, 1);
  EXPECT_EQ(link.ActiveVirtualPort(), nullptr);
  // A second close finds no virtual port left, so the stop count stays at 1.
  link.ClosePort();
  EXPECT_EQ(record.stops, 1);
}

TEST_P(VirtualPortOpen, OpeningAnotherPortStopsTheVirtualOne) {
  // No names are listed here: the prefix alone is enough to open "fake:one".
  Registry().Register("fake:", {}, StarterFor(QString::fromStdString(pty.SlavePath()), record));
  link.OpenPort("fake:one");
  PtyPair real;
  // Opening a real device on the same link stops the running virtual port first and clears the
  // active one.
  link.OpenPort(QString::fromStdString(real.SlavePath()));
  EXPECT_EQ(record.stops, 1);
  EXPECT_EQ(link.ActiveVirtualPort(), nullptr);
  EXPECT_EQ(link.DevicePath().toStdString(), real.SlavePath());
}

INSTANTIATE_TEST_SUITE_P(Registries, VirtualPortOpen, ::testing::Values(Where::Link, Where::Process),
                         [](const auto& info) {
                           return info.param == Where::Link ? "OnTheLink" : "ForTheProcess";
                         });

TEST(VirtualPort, TheLinksOwnRegistrationComesBeforeTheProcesses) {
  PtyPair mine, theirs;
  Record mineRecord, theirRecord;
  SerialLink link;
  VirtualPortRegistry::Process().Register(
      "fake:", {}, StarterFor(QString::fromStdString(theirs.SlavePath()), theirRecord));
  link.VirtualPorts().Register("fake:", {},
                               StarterFor(QString::fromStdString(mine.SlavePath()), mineRecord));
  link.OpenPort("fake:x");
  // Removed right after the open and before the checks, so the process registration cannot leak
  // into later tests.
  VirtualPortRegistry::Process().Unregister("fake:");
  EXPECT_EQ(mineRecord.started.size(), 1);
  EXPECT_TRUE(theirRecord.started.isEmpty());
  EXPECT_EQ(link.DevicePath().toStdString(), mine.SlavePath());
}

// Every way an open of a virtual name can fail: a clear PortError, the link closed, nothing
// left running.
struct OpenFailure {
  const char* name;
  const char* portName;
  bool registered;      // a "sim:" starter is registered on the link
  const char* expected; // part of the message
};
void PrintTo(const OpenFailure& c, std::ostream* os) {
  *os << c.name;
}

class VirtualPortOpenFailure : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(VirtualPortOpenFailure, GivesAClearPortErrorAndLeavesTheLinkClosed) {
  const OpenFailure& c = GetParam();
  SerialLink link;
  Record record;
  if (c.registered) {
    // The starter for "sim:dead" succeeds with a device path that does not exist, so the failure
    // comes at the device open. Every other name throws Error from the starter, which reaches the
    // caller as a PortError carrying the same message.
    link.VirtualPorts().Register(
        "sim:", {"sim:dev"}, [&record](const QString& name, qint32) -> std::unique_ptr<VirtualPort> {
          if (name == "sim:dead") // started, but its device cannot be opened
            return std::make_unique<FakePort>("/dev/ttyNoSuchVirtualPort", record);
          throw Error("Unknown simulator '" + name.toStdString() + "'");
        });
  }
  try {
    link.OpenPort(c.portName);
    FAIL() << "opened";
  } catch (const PortError& e) {
    EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
  }
  // On every failure the link ends closed, holds no virtual port, and refuses commands with
  // PortError.
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.ActiveVirtualPort(), nullptr);
  EXPECT_THROW(link.SendCommand("w"), PortError);
  // A port that was started is stopped again.
  EXPECT_EQ(record.stops, std::string(c.portName) == "sim:dead" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualPortOpenFailure,
    ::testing::Values(
        OpenFailure{"UnknownSimulatorName", "sim:nope", true, "Unknown simulator 'sim:nope'"},
        OpenFailure{"NothingRegistered", "sim:kiv/v3", false, "Cannot open sim:kiv/v3"},
        OpenFailure{"DeviceOfTheStartedPortMissing", "sim:dead", true,
                    "Cannot open sim:dead: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualPort, AvailablePortsListsRealPortsThenTheRegisteredNames) {
  QStringList real;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    real << info.systemLocation();
  real.sort();
  Record record;
  // The names come back in the order they were registered, vp2 before vp1 and "vp2:b" before
  // "vp2:a", not sorted.
  VirtualPortRegistry::Process().Register("vp2:", {"vp2:b", "vp2:a"}, StarterFor("", record));
  VirtualPortRegistry::Process().Register("vp1:", {"vp1:z"}, StarterFor("", record));
  const QStringList listed = SerialLink::AvailablePorts();
  // Both are unregistered before the checks, so the last check sees the real ports alone.
  VirtualPortRegistry::Process().Unregister("vp2:");
  VirtualPortRegistry::Process().Unregister("vp1:");
  EXPECT_EQ(listed, real + QStringList({"vp2:b", "vp2:a", "vp1:z"}));
  EXPECT_EQ(SerialLink::AvailablePorts(), real);
}

TEST(VirtualPortRegistry, FindsTheLongestPrefixAndReplacesAndForgetsRegistrations) {
  VirtualPortRegistry registry;
  Record record;
  QString picked;
  auto tagged = [&](const QString& tag) {
    return [&picked, tag](const QString&, qint32) -> std::unique_ptr<VirtualPort> {
      picked = tag;
      return nullptr;
    };
  };
  registry.Register("sim:", {"sim:a"}, tagged("short"));
  registry.Register("sim:kiv/", {"sim:kiv/v3"}, tagged("long"));
  // "sim:kiv/v3" matches both prefixes, and the longer "sim:kiv/" wins. The tagged starters only
  // record which one ran and return nullptr, so calling them with an empty name and zero baud is
  // enough.
  registry.Find("sim:kiv/v3")("", 0);
  EXPECT_EQ(picked, "long");
  registry.Find("sim:vna")("", 0);
  EXPECT_EQ(picked, "short");
  // With no matching prefix Find gives an empty starter, which tests false. "si" is shorter than
  // either prefix and does not match.
  EXPECT_FALSE(registry.Find("/dev/ttyUSB0"));
  EXPECT_FALSE(registry.Find("si"));

  // Registering an existing prefix again replaces both its starter and its listed names: "sim:b"
  // shows where "sim:a" was.
  registry.Register("sim:", {"sim:b"}, tagged("replaced"));
  registry.Find("sim:vna")("", 0);
  EXPECT_EQ(picked, "replaced");
  EXPECT_EQ(registry.Names(), (QStringList{"sim:b", "sim:kiv/v3"}));

  registry.Unregister("sim:kiv/");
  // With "sim:kiv/" gone, "sim:kiv/v3" falls back to the shorter "sim:" starter.
  registry.Find("sim:kiv/v3")("", 0);
  EXPECT_EQ(picked, "replaced");
  EXPECT_EQ(registry.Names(), QStringList{"sim:b"});

  // An empty prefix would take every port name, real devices included.
  EXPECT_THROW(registry.Register("", {}, tagged("all")), Error);
  // An empty starter is refused as well, so Find never hands back a registration that cannot start
  // a port.
  EXPECT_THROW(registry.Register("x:", {}, VirtualPortStarter{}), Error);
}

TEST(VirtualPort, AStarterReturningNothingIsAPortError) {
  SerialLink link;
  // A starter may return an empty pointer. The open then fails with PortError, not a crash, and
  // the link stays closed.
  link.VirtualPorts().Register("fake:", {}, [](const QString&, qint32) { return std::unique_ptr<VirtualPort>(); });
  EXPECT_THROW(link.OpenPort("fake:x"), PortError);
  EXPECT_FALSE(link.IsOpen());
}

} // namespace
} // namespace rf
