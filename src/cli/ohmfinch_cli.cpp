// ohmfinch-cli: the impedance analyser from a script - port list, identification, the
// open/short/load calibration, impedance sweeps to files and readings at spot frequencies.

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <optional>
#include <thread>

#include "analysis/matching.h"
#include "analysis/matchopt.h"
#include "cliconsole.h"
#include "clidevice.h"
#include "clirawlink.h"
#include "cliframe.h"
#include "clijson.h"
#include "text/numtext.h"
#include "vna/vnacal.h"
#include "vna/vnadata.h"
#include "vna/vnaproto.h"
#include "vna/vnasweep.h"
#include "vna/vnautils.h"

namespace rf::cli {
namespace {

// The device's frequency limits in kHz (those of the calibration grid).
const TVNAState kLimits;

// One number format for every value the tool prints.
std::string Num(double v) {
  return text::FloatToStr(v);
}

// Identification after the port opened: the reply to "w" and the sweep letter it implies.
TVNAState Identify(ILineLink& link, std::string& version) {
  version = VNAGetVersion(link);
  // Only UseQSweep depends on the reply; the frequency limits stay at TVNAState's defaults.
  TVNAState state;
  state.UseQSweep = UseQSweepFor(version);
  return state;
}

TVNACalibrationData LoadCalibration(const TArgs& args) {
  const std::string path = args.Required("cal");
  TVNACalibrationData cal;
  // FileOp makes a failed load exit with 3 and name the file.
  FileOp(path, [&] { cal.LoadFromFile(path); });
  return cal;
}

// ---- ports, identify -----------------------------------------------------------------------

int RunPorts(TArgs& args) {
  // Lists the ports without opening any device for a command.
  std::cout << (args.Has("json") ? PortListJson() : PortListText());
  return exDone;
}

int RunIdentify(TArgs& args) {
  SerialLink link;
  OpenDevice(link, args);
  // Built only after the open has succeeded. From here on every exit, exceptions included,
  // unregisters the link and closes the port.
  TDeviceScope scope(link);
  // All device traffic goes through clink, so Ctrl-C ends its waits.
  TCancellableLink clink(link, InterruptFlag());
  std::string version;
  const TVNAState state = Identify(clink, version);
  const char* letter = state.UseQSweep ? "q" : "r";
  if (args.Has("json")) {
    TJsonObject o;
    o.Str("port", args.Str("port"))
        .Str("identification", version)
        .Str("sweep_command", letter)
        .Num("min_hz", state.VNAMinFreq * 1000.0)
        .Num("max_hz", state.VNAMaxFreq * 1000.0);
    std::cout << o.Text() << "\n";
  } else {
    // Multiplying by 1000LL makes the product in Hz a long long.
    std::cout << "port: " << args.Str("port") << "\nidentification: " << version
              << "\nsweep command: " << letter << "\nrange: " << state.VNAMinFreq * 1000LL
              << " to " << state.VNAMaxFreq * 1000LL << " Hz\n";
  }
  return exDone;
}

// ---- calibrate -----------------------------------------------------------------------------

struct TCalStep {
  std::string Prompt;
  // A simulator device name such as "open" or "r:500".
  std::string SimDut; // what the simulator connects for this step with --yes
};

// The grid in kHz from --start/--stop/--step in hertz, checked as the calibration requires.
void CalibrationGrid(const TArgs& args, TVNACalibrationData& cal) {
  auto kHz = [&](const char* name, int32_t defHz) {
    // For example "7.1M" gives 7100000 Hz and then 7100 kHz; "7100.5k" passes FreqHz but fails the
    // whole-kHz test.
    const int32_t hz = args.FreqHz(name, defHz);
    if (hz % 1000 != 0)
      throw UsageError(std::string("--") + name + ": must be a whole number of kHz");
    return hz / 1000;
  };
  // The defaults are 1000, 40000 and 100 kHz.
  const int32_t start = kHz("start", 1000000), stop = kHz("stop", 40000000),
                step = kHz("step", 100000);
  const std::string range = " (" + std::to_string(kLimits.VNAMinFreq * 1000LL) + " to " +
                            std::to_string(kLimits.VNAMaxFreq * 1000LL) + " Hz)";
  // start may equal the minimum but not the maximum, while stop may equal the maximum.
  if (start < kLimits.VNAMinFreq || start >= kLimits.VNAMaxFreq)
    throw UsageError("--start: out of the device's range" + range);
  if (stop < kLimits.VNAMinFreq || stop > kLimits.VNAMaxFreq)
    throw UsageError("--stop: out of the device's range" + range);
  if (start >= stop)
    throw UsageError("--stop must be above --start");
  if (step <= 0)
    throw UsageError("--step must be above zero");
  // Integer division: start 1000, stop 1500 and step 100 give 5, so 6 grid points, which is
  // accepted; step 101 gives 4 and is refused.
  if ((stop - start) / step < 5)
    throw UsageError("--step is too large for the range (at least 6 grid points)");
  cal.SetGrid(start, stop, step);
}

std::vector<TVNAData> CalibrationSweep(ILineLink& link, const TVNAState& state,
                                       const TVNACalibrationData& cal, const std::string& label) {
  // SetGrid fixed MaxFreqIndex, so the sweep returns one reading per grid point.
  const int count = cal.MaxFreqIndex + 1;
  std::vector<TVNAData> data;
  TProgress progress(label, count);
  try {
    // The start is sent in Hz before the sweep command, which then gets the step in Hz and the
    // point count.
    VNASetFreq(link, cal.FreqMin * 1000);
    VNASweep(
        link, state, cal.FreqStep * 1000, count,
        [&](int i, const TVNAData&) { progress.Update(i + 1); }, data);
  } catch (const AbortError&) {
    // The rest of the sweep is read out and the generator switched off before leaving.
    link.Drain(kVNADrainQuietMs, 60000);
    VNAStop(link);
    throw;
  }
  // Reached only on success; on an abort the TProgress destructor runs instead.
  progress.Finish();
  return data;
}

int RunCalibrate(TArgs& args) {
  TVNACalibrationData cal;
  // All command-line checks, including the writability of --out, come before the port is opened,
  // so a bad argument fails before any prompt.
  CalibrationGrid(args, cal);
  const std::string out = args.Required("out");
  CheckWritable(out);
  std::vector<double> loads;
  if (args.Has("loads")) {
    // Values may use suffixes, so "1k,50,5" works. The order is OPEN, LOAD, SHORT and must be
    // strictly decreasing and positive.
    for (const auto& t : text::Split(args.Str("loads"), ','))
      loads.push_back(ParseNumber(t, "--loads"));
    if (loads.size() != 3)
      throw UsageError("--loads: give three resistances OPEN,LOAD,SHORT (e.g. 500,50,5)");
    if (!(loads[0] > loads[1] && loads[1] > loads[2] && loads[2] > 0))
      throw UsageError("--loads: need OPEN > LOAD > SHORT > 0 ohm");
  }
  std::vector<TCalStep> steps;
  if (loads.empty()) {
    steps = {{"Step 1 of 3: disconnect the load (port open).", "open"},
             {"Step 2 of 3: connect the 50 ohm load.", "load"},
             {"Step 3 of 3: connect the short.", "short"}};
  } else {
    // Loads 500,50,5 give the prompts "connect the 500 ohm resistor" and so on, and the simulator
    // devices "r:500", "r:50" and "r:5".
    for (int i = 0; i < 3; ++i)
      steps.push_back({"Step " + std::to_string(i + 1) + " of 3: connect the " + Num(loads[i]) +
                           " ohm resistor.",
                       "r:" + Num(loads[i])});
  }

  SerialLink link;
  OpenDevice(link, args);
  TDeviceScope scope(link);
  TCancellableLink clink(link, InterruptFlag());
  std::string version;
  const TVNAState state = Identify(clink, version);
  const bool yes = args.Has("yes");
  // data[i] holds step i's sweep, in the order open, load, short, or R1, R2, R3.
  std::vector<TVNAData> data[3];
  for (int i = 0; i < 3; ++i) {
    // Without --yes the tool waits for Enter. With --yes a simulator connects the standard itself,
    // while a real device only gets a note and is swept at once.
    if (!yes)
      PromptEnter(steps[i].Prompt);
    else if (IsSimulator(link))
      SimControl(link, "dut " + steps[i].SimDut);
    else
      Note(steps[i].Prompt);
    data[i] = CalibrationSweep(clink, state, cal, "step " + std::to_string(i + 1));
  }
  // The device is stopped once, after all three sweeps.
  VNAStop(clink);
  if (loads.empty())
    cal.SetCalibOSL(50, data[0], data[2], data[1]);
  else
    cal.SetCalib3Load(loads[0], loads[1], loads[2], data[0], data[1], data[2]);
  // The file is written only after all three sweeps succeed.
  FileOp(out, [&] { cal.SaveToFile(out); });
  Note("calibration saved to " + out + ": " + std::to_string(cal.MaxFreqIndex + 1) +
       " points from " + std::to_string(cal.FreqMin) + " kHz, step " +
       std::to_string(cal.FreqStep) + " kHz");
  return exDone;
}

// ---- sweep ---------------------------------------------------------------------------------

enum class TFormat { Csv, S1p, VnaCsv };

TFormat OutputFormat(const TArgs& args, const std::string& out) {
  // An explicit --format always wins over the file name.
  std::string f = args.Str("format");
  if (f.empty()) {
    const std::string lower = text::ToLowerAscii(out);
    auto ends = [&](const std::string& s) {
      return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    };
    // The name is compared in lower case: ".s1p" gives s1p, ".vna.csv" gives vna.csv, and anything
    // else, an empty name or standard output included, gives csv.
    f = ends(".s1p") ? "s1p" : ends(".vna.csv") ? "vna.csv" : "csv";
  }
  if (f == "csv")
    return TFormat::Csv;
  if (f == "s1p")
    return TFormat::S1p;
  if (f == "vna.csv")
    return TFormat::VnaCsv;
  throw UsageError("--format: \"" + f + "\" is not one of csv, s1p, vna.csv");
}

// The reactance as the series inductance (X > 0) or capacitance (X < 0) at freqHz.
void SeriesLC(double freqHz, double x, std::string& l, std::string& c) {
  l.clear();
  c.clear();
  // Both columns stay empty for zero reactance or a non-positive frequency.
  if (freqHz <= 0 || x == 0)
    return;
  // L = X/ω, C = −1/(ωX): at 10 MHz, ω ≈ 6.283e7, so X = +62.83 Ω gives about 1e-6 H and X =
  // −159.15 Ω gives about 1e-10 F.
  const double w = 2 * std::numbers::pi * freqHz;
  if (x > 0)
    l = Num(x / w);
  else
    c = Num(-1 / (w * x));
}

std::string ImpedanceCsv(const TMeasuredData& md, double z0) {
  std::string s = "freq_hz,r_ohm,x_ohm,z_ohm,phase_deg,swr,return_loss_db,series_l_h,series_c_f\n";
  for (int i = 0; i < static_cast<int>(md.data.size()); ++i) {
    const TRectComplex z = md.data[i];
    const double f = static_cast<double>(md.PointFreq(i));
    const double mag = CAbs(z);
    const double phase = std::atan2(z.Im, z.Re) * 180 / std::numbers::pi;
    // Γ = |Z−Z0|/|Z+Z0|: Z = 100 Ω and Z0 = 50 Ω give 50/150 ≈ 0.333, a return loss of about 9.54
    // dB.
    const double gamma = CAbs(z) + z0 == 0 ? 1
                         : std::hypot(z.Re - z0, z.Im) / std::hypot(z.Re + z0, z.Im);
    // A perfect match has Γ = 0, which gives infinite return loss, written as "inf".
    const double rl = gamma > 0 ? -20 * std::log10(gamma) : INFINITY;
    std::string l, c;
    SeriesLC(f, z.Im, l, c);
    s += Num(f) + "," + Num(z.Re) + "," + Num(z.Im) + "," + Num(mag) + "," + Num(phase) + "," +
         Num(CalcSWRZ0(z, z0, 0)) + "," + (std::isfinite(rl) ? Num(rl) : "inf") + "," + l + "," +
         c + "\n";
  }
  return s;
}

void WriteSweep(const TMeasuredData& md, TFormat format, const std::string& out, double z0) {
  const bool toStdout = out.empty() || out == "-";
  if (format == TFormat::Csv) {
    WriteOutput(out, ImpedanceCsv(md, z0));
    return;
  }
  // The s1p and vna.csv savers write only to a named file.
  if (toStdout)
    throw UsageError("--out: give a file name for the " +
                     std::string(format == TFormat::S1p ? "s1p" : "vna.csv") + " format");
  // FileOp makes a failed save exit with 3 and name the file.
  FileOp(out, [&] {
    if (format == TFormat::S1p)
      md.SaveTouchstone(out, z0);
    else
      md.SaveToFile(out);
  });
}

int RunSweep(TArgs& args) {
  const TVNACalibrationData cal = LoadCalibration(args);
  const int32_t calMin = cal.FreqMin * 1000;
  // The last grid point in Hz: FreqMin 1000, MaxFreqIndex 290 and FreqStep 100 give 30000 kHz,
  // which is 30000000 Hz.
  const int32_t calMax = (cal.FreqMin + cal.MaxFreqIndex * cal.FreqStep) * 1000;
  const int32_t start = args.FreqHz("start", calMin);
  const int32_t stop = args.FreqHz("stop", calMax);
  // At least 2 points, so the divisor points − 1 below is never zero.
  const auto points = static_cast<int32_t>(args.Int("points", 101, 2, 100001));
  const double z0 = args.Num("z0", kDefaultSystemZ0);
  if (z0 <= 0)
    throw UsageError("--z0: must be above zero");
  if (start >= stop)
    throw UsageError("--start must be below --stop");
  // The defaults are the calibration's own bounds, so an absent --start or --stop always passes.
  if (start < calMin || stop > calMax)
    throw UsageError("range " + std::to_string(start) + " to " + std::to_string(stop) +
                     " Hz is outside the calibration (" + std::to_string(calMin) + " to " +
                     std::to_string(calMax) + " Hz)");
  const std::string out = args.Str("out");
  const TFormat format = OutputFormat(args, out);
  if (format != TFormat::Csv && (out.empty() || out == "-"))
    throw UsageError("--out: give a file name for this format");
  CheckWritable(out);
  const std::string raw = RawPath(args);

  TVNASweepPlan plan;
  plan.StartHz = start;
  // The step is rounded half-even, so the last point can miss stop: 1 MHz to 2 MHz with 4 points
  // gives a step of 333333 Hz, and 1000000 + 3 × 333333 = 1999999.
  plan.StepHz = static_cast<int32_t>(text::RoundHalfEven(double(stop - start) / (points - 1)));
  plan.Count = points;
  TMeasuredData md;
  md.range_start = start;
  md.range_stop = stop;
  md.step = plan.StepHz;
  md.range_points = points;
  // Every slot is made in advance and set to zero, so the callback can store readings by index.
  md.data.assign(points, TRectComplex{});

  SerialLink link;
  OpenDevice(link, args);
  TDeviceScope scope(link);
  TRawRecorder recorder(link);
  // The recorder sits between the cancellable link and the port, so it sees every command and
  // reply, Identify's included.
  TCancellableLink clink(recorder, InterruptFlag());
  std::string version;
  const TVNAState state = Identify(clink, version);
  // One past the highest index received, used to cut the data on an abort.
  int received = 0;
  TProgress progress("sweep", points);
  try {
    VNAImpedanceSweep(clink, InterruptFlag(), state, cal, plan,
                      [&](int i, int32_t, const TRectComplex& z) {
                        md.data[i] = z;
                        received = i + 1;
                        progress.Update(received);
                      });
  } catch (const AbortError&) {
    if (args.Has("keep-partial")) {
      // The data is cut to the points received, and range_stop becomes the last kept point's
      // frequency, or the start's when nothing arrived. Both files are written before the
      // AbortError is rethrown, so the exit stays 130.
      md.data.resize(received);
      md.range_points = received;
      md.range_stop = static_cast<int32_t>(md.PointFreq(std::max(received - 1, 0)));
      WriteSweep(md, format, out, z0);
      WriteRaw(raw, recorder, version);
      Note("partial sweep of " + std::to_string(received) + " points written");
    }
    throw;
  }
  progress.Finish();
  // The sweep file is written first, then the raw recording.
  WriteSweep(md, format, out, z0);
  WriteRaw(raw, recorder, version);
  return exDone;
}

// ---- spot ----------------------------------------------------------------------------------

int RunSpot(TArgs& args) {
  const TVNACalibrationData cal = LoadCalibration(args);
  const int32_t calMin = cal.FreqMin * 1000;
  const int32_t calMax = (cal.FreqMin + cal.MaxFreqIndex * cal.FreqStep) * 1000;
  std::vector<int32_t> freqs;
  // "--freq 7.1M,14.2M --freq 21M" gives three frequencies in the order given.
  for (const auto& item : args.All("freq"))
    for (const auto& t : text::Split(item, ','))
      freqs.push_back(ParseFreqHz(t, "--freq"));
  if (freqs.empty())
    throw UsageError("option --freq is required");
  // Every frequency is checked against the calibration before the device is opened.
  for (const int32_t f : freqs)
    if (f < calMin || f > calMax)
      throw UsageError("--freq: " + std::to_string(f) + " Hz is outside the calibration (" +
                       std::to_string(calMin) + " to " + std::to_string(calMax) + " Hz)");
  const double z0 = args.Num("z0", kDefaultSystemZ0);
  if (z0 <= 0)
    throw UsageError("--z0: must be above zero");
  const std::string raw = RawPath(args);

  SerialLink link;
  OpenDevice(link, args);
  TDeviceScope scope(link);
  TRawRecorder recorder(link);
  TCancellableLink clink(recorder, InterruptFlag());
  std::string version;
  // Only the identification string is kept, for the raw recording's heading.
  Identify(clink, version);
  TJsonArray json;
  // The text and JSON outputs are both built during the loop; nothing is printed until every point
  // is read.
  std::string textOut = "freq_hz,r_ohm,x_ohm,z_ohm,phase_deg,swr\n";
  try {
    for (const int32_t f : freqs) {
      // Each raw reading is corrected by the calibration at its own frequency.
      const TRectComplex z = cal.Cvt(f, VNAGetPoint(clink, f));
      const double phase = std::atan2(z.Im, z.Re) * 180 / std::numbers::pi;
      const double swr = CalcSWRZ0(z, z0, 0);
      TJsonObject o;
      o.Num("freq_hz", f).Num("r_ohm", z.Re).Num("x_ohm", z.Im).Num("z_ohm", CAbs(z));
      o.Num("phase_deg", phase).Num("swr", swr);
      json.Add(o);
      textOut += Num(f) + "," + Num(z.Re) + "," + Num(z.Im) + "," + Num(CAbs(z)) + "," +
                 Num(phase) + "," + Num(swr) + "\n";
    }
  } catch (const AbortError&) {
    // The readout and the stop go straight to the port, past the recorder and the cancellable
    // link.
    link.Drain(kVNADrainQuietMs, 60000);
    VNAStop(link);
    throw;
  }
  VNAStop(clink);
  WriteRaw(raw, recorder, version);
  std::cout << (args.Has("json") ? json.Text() + "\n" : textOut);
  return exDone;
}

// ---- match ---------------------------------------------------------------------------------

TMeasuredData LoadSweepFile(const std::string& path) {
  TMeasuredData md;
  const std::string lower = text::ToLowerAscii(path);
  // Only a name longer than ".s1p" that ends in it, in any case, is read as Touchstone; every
  // other name uses the analyser's own format.
  const bool s1p = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".s1p") == 0;
  FileOp(path, [&] {
    if (s1p)
      md.LoadTouchstone(path);
    else
      md.LoadFromFile(path);
  });
  // An empty file is refused here, since PointFreq(0) and the last index are used next.
  if (md.data.empty())
    throw FileError(path + ": no points in the file");
  return md;
}

TMatchTemplate TemplateOf(const std::string& name) {
  const std::pair<const char*, TMatchTemplate> names[] = {
      {"lpf", mtLPF}, {"hpf", mtHPF}, {"pi", mtClassicPi}, {"pi2", mtTwoStagePi},
      {"hpf2", mtTwoStageHPF}};
  for (const auto& [n, t] : names)
    if (name == n)
      return t;
  throw UsageError("--template: \"" + name + "\" is not one of lpf, hpf, pi, pi2, hpf2");
}

// The optimiser on this thread; Ctrl-C sets its stop flag through a small watcher.
TMatchEnd Optimize(TMatchNetwork& network, const std::vector<TMatchPoint>& points, double r0) {
  // OptimizeMatch is given the address of stop. The watcher wakes every 50 ms and takes an
  // AbortError from SleepFor as Ctrl-C, sets stop and leaves.
  std::atomic<bool> stop{false}, done{false};
  std::thread watcher([&] {
    while (!done) {
      try {
        InterruptFlag().SleepFor(50);
      } catch (const AbortError&) {
        stop = true;
        return;
      }
    }
  });
  TMatchEnd end;
  try {
    end = OptimizeMatch(network, points, {}, r0, &stop);
  } catch (...) {
    // done is set before join on the error path as well, or the watcher would keep looping and
    // join would never return.
    done = true;
    watcher.join();
    throw;
  }
  done = true;
  watcher.join();
  return end;
}

std::string ElementText(const TLCItem& item) {
  return std::string(item.conn == ctSeries ? "series " : "parallel ") +
         (item.xtype == xtInductor ? "L " : "C ") + item.AsStringValue();
}

int RunMatch(TArgs& args) {
  // MinPositional and MaxPositional of 1 guarantee exactly one positional argument.
  const std::string path = args.Positional()[0];
  const TMatchTemplate tmpl = TemplateOf(args.Required("template"));
  const double r0 = args.Num("goal", 50);
  if (r0 <= 0)
    throw UsageError("--goal: must be above zero");
  std::vector<int32_t> freqs;
  for (const auto& item : args.All("freq"))
    for (const auto& t : text::Split(item, ','))
      freqs.push_back(ParseFreqHz(t, "--freq"));
  if (freqs.empty())
    throw UsageError("option --freq is required");
  const std::string out = args.Str("out");
  // A network file is written only when --out is given, so only then is its folder checked.
  if (!out.empty())
    CheckWritable(out);
  const TMeasuredData md = LoadSweepFile(path);
  const double first = static_cast<double>(md.PointFreq(0));
  const double last = static_cast<double>(md.PointFreq(static_cast<int>(md.data.size()) - 1));
  std::vector<TMatchPoint> points;
  for (const int32_t f : freqs) {
    // Frequencies outside the file's range are refused. The others are moved to the nearest
    // measured point, and that point's own frequency is used.
    if (f < first || f > last)
      throw UsageError("--freq: " + std::to_string(f) + " Hz is outside the file's range (" +
                       Num(first) + " to " + Num(last) + " Hz)");
    const int i = md.NearestIndex(f);
    points.push_back({static_cast<int32_t>(md.PointFreq(i)), md.data[static_cast<size_t>(i)]});
  }
  std::optional<TMatchNetwork> built = BuildMatchTemplate(tmpl, points, {}, r0);
  // When the template gives no network, a default-constructed one is used.
  TMatchNetwork network = built.value_or(TMatchNetwork{});
  std::string endText;
  if (args.Has("optimize")) {
    Note("optimising " + std::to_string(network.size()) + " elements ...");
    const TMatchEnd end = Optimize(network, points, r0);
    // The flag is checked once the optimiser returns, before anything is written or printed.
    InterruptFlag().Check();
    // Only TMatchEnd::Success reads as "goal reached"; every other end is "best found".
    endText = end == TMatchEnd::Success ? "goal reached" : "best found";
  }
  // The .mvna file is written before the results are printed.
  if (!out.empty())
    FileOp(out, [&] { SaveMatchFile(out, network, points); });

  if (args.Has("json")) {
    TJsonObject o;
    TJsonArray elements, pts;
    for (size_t k = 0; k < network.size(); ++k) {
      TJsonObject e;
      e.Str("connection", network[k].conn == ctSeries ? "series" : "parallel");
      e.Str("type", network[k].xtype == xtInductor ? "inductor" : "capacitor");
      // The value's key is "henry" or "farad", depending on the element type.
      e.Num(network[k].xtype == xtInductor ? "henry" : "farad", network[k].value);
      elements.Add(e);
    }
    for (const auto& p : points) {
      // Each point's impedance after the network, with its SWR taken against the goal resistance
      // r0.
      const TRectComplex m = CalcMatchedZ(p.freq, p.z, network);
      TJsonObject j;
      j.Num("freq_hz", p.freq).Num("r_ohm", p.z.Re).Num("x_ohm", p.z.Im);
      j.Num("matched_r_ohm", m.Re).Num("matched_x_ohm", m.Im).Num("swr", CalcSWRZ0(m, r0, 0));
      pts.Add(j);
    }
    o.Num("goal_ohm", r0).Raw("network", elements.Text()).Raw("points", pts.Text());
    std::cout << o.Text() << "\n";
    return exDone;
  }
  std::cout << "network (element 1 at the antenna):\n";
  for (size_t k = 0; k < network.size(); ++k)
    std::cout << "  " << k + 1 << ": " << ElementText(network[k]) << "\n";
  std::cout << "freq_hz,z,matched_z,swr\n";
  for (const auto& p : points) {
    const TRectComplex m = CalcMatchedZ(p.freq, p.z, network);
    // SWR is printed with two decimals; the impedances use ZToStr.
    std::cout << p.freq << "," << ZToStr(p.z) << "," << ZToStr(m) << ","
              << text::FormatFloat("#0.00", CalcSWRZ0(m, r0, 0)) << "\n";
  }
  // The optimiser's outcome goes to standard error, after the data.
  if (!endText.empty())
    Note("optimiser: " + endText);
  return exDone;
}

std::vector<TCommand> Commands() {
  // dev + extra puts the device options first in each command's help. "ports" and "match" take
  // none, since they use no device.
  const auto dev = DeviceOptions();
  return {
      {"ports", "list serial ports and the built-in simulators", "", 0, 0,
       {{"json", "", "print the list as JSON"}}, "",
       "ohmfinch-cli ports", RunPorts},
      {"identify", "identify the analyser on a port", "", 0, 0,
       dev + std::vector<TOptionDef>{{"json", "", "print a JSON record"}}, "",
       "ohmfinch-cli identify --port sim:vna/ohmfs", RunIdentify},
      {"calibrate", "open/short/load calibration, written to a .cvna file", "", 0, 0,
       dev + std::vector<TOptionDef>{
                 {"out", "FILE", "calibration file to write (.cvna)"},
                 {"start", "HZ", "first grid frequency (default 1M)"},
                 {"stop", "HZ", "last grid frequency (default 40M)"},
                 {"step", "HZ", "grid step, whole kHz (default 100k)"},
                 {"loads", "R1,R2,R3", "three known resistors instead of open, load, short"},
                 {"yes", "", "no prompts; on a simulator each step connects its standard"}},
       "Each step asks you to connect a standard and press Enter. Frequencies take the\n"
       "suffixes k, M and G.",
       "ohmfinch-cli calibrate --port sim:vna --yes --start 1M --stop 30M --step 100k "
       "--out antenna.cvna",
       RunCalibrate},
      {"sweep", "impedance sweep to CSV, .s1p or .vna.csv", "", 0, 0,
       dev + std::vector<TOptionDef>{
                 {"cal", "FILE", "calibration file (.cvna)"},
                 {"start", "HZ", "first frequency (default: the calibration's)"},
                 {"stop", "HZ", "last frequency (default: the calibration's)"},
                 {"points", "N", "number of readings, 2 to 100001 (default 101)"},
                 {"out", "FILE", "output file; CSV on standard output when absent"},
                 {"format", "F", "csv, s1p or vna.csv (default: from the file name)"},
                 {"z0", "OHM", "reference impedance for SWR, return loss and s1p (default 50)"},
                 {"keep-partial", "", "on Ctrl-C write the points measured so far"},
                 {"raw", "FILE", "also write the raw replies with their frequencies"}},
       "CSV columns: freq_hz, r_ohm, x_ohm, z_ohm, phase_deg, swr, return_loss_db and the\n"
       "series equivalent series_l_h (X > 0) or series_c_f (X < 0).",
       "ohmfinch-cli sweep --port sim:vna --sim-dut r:200 --cal antenna.cvna --start 3M "
       "--stop 30M --points 201 --out antenna.s1p",
       RunSweep},
      {"spot", "impedance at a list of frequencies", "", 0, 0,
       dev + std::vector<TOptionDef>{
                 {"cal", "FILE", "calibration file (.cvna)"},
                 {"freq", "HZ[,HZ...]", "frequency to measure", true},
                 {"z0", "OHM", "reference impedance for SWR (default 50)"},
                 {"raw", "FILE", "also write the raw replies with their frequencies"},
                 {"json", "", "print a JSON array"}},
       "",
       "ohmfinch-cli spot --port sim:vna --sim-dut r:200 --cal antenna.cvna --freq 7.1M "
       "--freq 14.2M",
       RunSpot},
      {"match", "matching network for a measured antenna", "FILE.s1p|FILE.vna.csv", 1, 1,
       {{"freq", "HZ[,HZ...]", "frequency to match at (the nearest measured point)", true},
        {"template", "T", "starting network: lpf, hpf (L match), pi, pi2, hpf2"},
        {"optimize", "", "search the element values for the lowest SWR at every point"},
        {"goal", "OHM", "resistance to match to (default 50)"},
        {"out", "FILE", "write the network and its points to a .mvna file"},
        {"json", "", "print a JSON record"}},
       "Prints the network from the antenna to the transmitter and, per point, the\n"
       "impedance before and after it and the SWR against the goal.",
       "ohmfinch-cli match antenna.s1p --freq 7.1M --freq 7.2M --template lpf --optimize "
       "--out antenna.mvna",
       RunMatch},
  };
}

} // namespace
} // namespace rf::cli

int main(int argc, char** argv) {
  // Called first, before QCoreApplication is created.
  rf::cli::InstallInterrupt();
  QCoreApplication app(argc, argv);
  rf::cli::TTool tool("ohmfinch-cli",
                      "Drives the vector impedance analyser from scripts: calibrations, sweeps, "
                      "spot readings.",
                      rf::cli::Commands());
  // The tool's exit code becomes the process's.
  return tool.Run(argc, argv);
}
