// kivdemo: the Kiv sweeper over the real serial path, from the command line. Opens the built-in
// simulator ("sim:kiv/v3") or a given port, prints the identification, measures a through and a
// 20 dB attenuator to derive the detector slope and reference, then sweeps a band-pass filter
// and prints frequency and level in dB per point. With the simulator the devices under test are
// switched automatically; on hardware (or a kivsim pseudo-terminal) the user is asked to
// connect each one.
//
// Usage: kivdemo [PORT] [--baud N] [--start HZ] [--stop HZ] [--points N]

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "kiv/kivcal.h"
#include "kiv/kivproto.h"
#include "seriallink.h"
#include "simports.h"
#include "text/numtext.h"

namespace {

struct Args {
  QString port = "sim:kiv/v3";
  int baud = rf::SerialLink::kDefaultBaud;
  int32_t startHz = 10200000;
  int32_t stopHz = 11200000;
  int points = 41;
};

[[noreturn]] void Usage(const char* message) {
  std::cerr << "kivdemo: " << message << "\n"
            << "usage: kivdemo [PORT] [--baud N] [--start HZ] [--stop HZ] [--points N]\n"
            << "  PORT  sim:kiv/<model> (default sim:kiv/v3), /dev/ttyUSB0, COM3, or the\n"
            << "        pseudo-terminal a kivsim program printed\n";
  std::exit(2);
}

int32_t IntArg(int argc, char** argv, int& i) {
  if (i + 1 >= argc)
    Usage("missing value");
  int32_t v = 0;
  if (!rf::text::TryStrToInt(argv[++i], v))
    Usage("not an integer");
  return v;
}

Args ParseArgs(int argc, char** argv) {
  Args a;
  bool portSeen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--baud")
      a.baud = IntArg(argc, argv, i);
    else if (arg == "--start")
      a.startHz = IntArg(argc, argv, i);
    else if (arg == "--stop")
      a.stopHz = IntArg(argc, argv, i);
    else if (arg == "--points")
      a.points = IntArg(argc, argv, i);
    else if (arg == "-h" || arg == "--help")
      Usage("help");
    else if (!arg.empty() && arg[0] != '-' && !portSeen) {
      a.port = QString::fromStdString(arg);
      portSeen = true;
    } else
      Usage(("unknown argument " + arg).c_str());
  }
  if (a.points < 2 || a.stopHz <= a.startHz || a.startHz < 1000)
    Usage("the range needs start >= 1000 Hz, stop > start and at least 2 points");
  return a;
}

// Puts a device under test on the generator: the simulator switches it, a person plugs it.
class Bench {
public:
  explicit Bench(rf::SerialLink& link) : link_(link) {}
  void Connect(const std::string& simDut, const std::string& whatToConnect) {
    if (rf::SimPort* sim = rf::simports::Simulator(link_)) {
      sim->Control("dut " + simDut);
      std::cout << "Device under test: " << sim->DutDescription() << "\n";
      return;
    }
    std::cerr << "Connect " << whatToConnect << " between output and detector, then press Enter: ";
    std::string line;
    if (!std::getline(std::cin, line))
      throw rf::Error("No answer on standard input");
  }

private:
  rf::SerialLink& link_;
};

// Mean of ten readings of the narrow 50 ohm detector at one frequency.
double MeanReading(rf::SerialLink& link, const rf::TKivDevice& dev, int32_t freqHz) {
  rf::KivSetFreq(link, freqHz);
  const std::vector<std::string> lines = rf::KivReadRF(link, 0, 10);
  double sum = 0;
  for (const std::string& l : lines)
    sum += rf::KivParseReading(dev, l);
  return sum / double(lines.size());
}

const char* EditionText(uint8_t model) {
  static const char* const kTexts[] = {"Morv edition or not recognised", "Quen edition",
                                       "Xalt edition", "2.x/3.x firmware", "Twib edition"};
  return model < std::size(kTexts) ? kTexts[model] : kTexts[0];
}

std::string Fixed(double v, const char* mask) {
  return rf::text::FormatFloat(mask, v);
}

int Run(const Args& a) {
  rf::SerialLink link;
  link.OpenPort(a.port, a.baud);
  QThread::msleep(200); // the device settles after the port opens
  std::cout << "Port: " << a.port.toStdString() << " (" << link.DevicePath().toStdString() << ", "
            << a.baud << " baud)\n";

  const std::string version = rf::KivGetVersion(link);
  rf::TKivDevice dev;
  rf::IdentifyKiv(link, dev, version);
  std::cout << "Identification: " << version << "\n"
            << "Model code " << int(dev.KivModel) << " (" << EditionText(dev.KivModel)
            << "), highest fundamental " << dev.MaxFundFreq << " Hz, sweeps up to "
            << dev.MaxSweepFreq << " Hz, " << dev.CalPoints << " calibration points"
            << (dev.HasVNA ? ", VNA head" : "") << "\n";
  if (a.stopHz > dev.MaxSweepFreq)
    throw rf::Error("The sweep range ends above the device's highest frequency");

  // Reference readings at the 1 MHz calibration entries that the sweep range uses, and the
  // slope from the 20 dB step at each of them.
  const int firstEntry = rf::FreqIndex(a.startHz, dev);
  const int lastEntry = rf::FreqIndex(a.stopHz, dev);
  if (firstEntry < 1)
    throw rf::Error("The demo sweep must start at 950 kHz or above");
  std::map<int, double> through, atten;
  rf::KivSetDetector(link, rf::mdNarrow);
  rf::KivSetDetFreq(link, 0);
  Bench bench(link);
  bench.Connect("through", "a through cable");
  for (int e = firstEntry; e <= lastEntry; ++e)
    through[e] = MeanReading(link, dev, e * 1000000);
  bench.Connect("atten:20", "a 20 dB attenuator");
  for (int e = firstEntry; e <= lastEntry; ++e)
    atten[e] = MeanReading(link, dev, e * 1000000);

  rf::TCalibrationData cal;
  double slopeSum = 0;
  std::cout << "\nCalibration (narrow 50 ohm detector)\n     MHz  through  20 dB  dB/count\n";
  for (int e = firstEntry; e <= lastEntry; ++e) {
    const double counts = through[e] - atten[e];
    if (counts <= 0)
      throw rf::Error("The 20 dB attenuator did not lower the reading at " + std::to_string(e) +
                      " MHz: check the connections");
    slopeSum += 20.0 / counts;
    cal.MagNarrow[e] = int32_t(rf::text::RoundHalfEven(through[e]));
    std::cout << "  " << std::string(6 - std::to_string(e).size(), ' ') << e << "  "
              << Fixed(through[e], "#0.0") << "  " << Fixed(atten[e], "#0.0") << "  "
              << Fixed(20.0 / counts, "#0.0000") << "\n";
  }
  cal.Slope = slopeSum / (lastEntry - firstEntry + 1);

  bench.Connect("bandpass", "the filter");
  const int32_t step = (a.stopHz - a.startHz) / (a.points - 1);
  std::vector<std::pair<int32_t, double>> points;
  rf::KivSetFreq(link, a.startHz);
  rf::KivSweepRF(link, step, a.points, [&](int i, const std::string& line) {
    const int32_t f = a.startHz + i * step;
    points.emplace_back(f, cal.Cvt(rf::mdNarrow, f, rf::KivParseReading(dev, line), dev));
  });
  rf::KivSetFreq(link, 0); // generator off
  rf::KivOff(link);

  if (dev.KivModel == 4) // a linear detector: levels are amplitude ratios to the reference
    std::cout << "\nSweep, levels from the amplitude ratio to the through reading\n";
  else
    std::cout << "\nSweep, slope " << Fixed(cal.Slope, "#0.0000") << " dB/count\n";
  std::cout << "    frequency Hz   level dB\n";
  for (const auto& [f, db] : points) {
    const std::string fs = std::to_string(f), ls = Fixed(db, "#0.00");
    std::cout << std::string(16 - std::min<size_t>(16, fs.size()), ' ') << fs
              << std::string(11 - std::min<size_t>(11, ls.size()), ' ') << ls << "\n";
  }
  if (int(points.size()) != a.points)
    std::cerr << "kivdemo: " << a.points - int(points.size()) << " points had no reading\n";
  link.ClosePort();
  return points.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  rf::simports::RegisterForProcess();
  const Args args = ParseArgs(argc, argv);
  try {
    return Run(args);
  } catch (const std::exception& e) {
    std::cerr << "kivdemo: " << e.what() << "\n";
    return 1;
  }
}
