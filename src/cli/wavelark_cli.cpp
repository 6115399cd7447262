// wavelark-cli: the Kiv sweeper from a script - port list, identification, detector
// calibration, level sweeps to track files or CSV, the filter report, the RF voltmeter and
// the signal generator outputs.

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "analysis/crystal.h"
#include "analysis/filteranalysis.h"
#include "cliconsole.h"
#include "clidevice.h"
#include "clirawlink.h"
#include "cliframe.h"
#include "clijson.h"
#include "graph/curves.h"
#include "graph/tracktext.h"
#include "kiv/kivcal.h"
#include "kiv/kivcaps.h"
#include "kiv/kivproto.h"
#include "kiv/kivsweep.h"
#include "text/numtext.h"

namespace rf::cli {
namespace {

// Formats a double through text::FloatToStr; every number in the CSV rows, JSON-free messages and
// prompts of this tool goes through it.
std::string Num(double v) {
  return text::FloatToStr(v);
}

// An open, identified sweeper: the port, the flag-aware link over it and what the device is.
struct TKivSession {
  SerialLink link;
  std::unique_ptr<TDeviceScope> scope;
  // Wraps link, so every exchange made through clink passes it and can be written out with
  // WriteRawTo.
  std::unique_ptr<TRawRecorder> recorder; // --raw
  // Built over the recorder, not the port, so interruptible traffic is also recorded; it reads
  // InterruptFlag() to break off a running exchange.
  std::unique_ptr<TCancellableLink> clink;
  TKivDevice dev;
  TKivCaps caps;
  std::string version;

  // The order is required: the port must be open before the scope and recorder wrap it, the
  // version string is fetched first because IdentifyKiv needs it, and caps can only be derived
  // once dev is filled. Any failure throws out of the constructor, so no command runs against an
  // unidentified device.
  explicit TKivSession(const TArgs& args) {
    OpenDevice(link, args);
    scope = std::make_unique<TDeviceScope>(link);
    recorder = std::make_unique<TRawRecorder>(link);
    clink = std::make_unique<TCancellableLink>(*recorder, InterruptFlag());
    version = KivGetVersion(*clink);
    IdentifyKiv(*clink, dev, version);
    caps = KivCapsOf(dev);
  }
  // All device traffic of the commands goes through this, so it is recorded and can be cancelled.
  ILineLink& Link() { return *clink; }
  // Saves the recorded exchanges to path together with the identification string.
  void WriteRawTo(const std::string& path) const { WriteRaw(path, *recorder, version); }
};

// The detector calibration named by --cal: checked for readability before the device is
// opened, read for the identified model afterwards.
void CheckCalibrationFile(const TArgs& args) {
  // The lines read here are discarded: this pass only makes an unreadable or missing file fail
  // before a port is opened, with the path named by FileOp.
  const std::string path = args.Required("cal");
  FileOp(path, [&] { text::ReadTextLines(path); });
}

TCalibrationData LoadCalibration(const TArgs& args, const TKivDevice& dev) {
  // Str rather than Required: callers run CheckCalibrationFile first, which already demanded
  // --cal. The file is read against the identified device because LoadFromFile takes it.
  const std::string path = args.Str("cal");
  TCalibrationData cal;
  FileOp(path, [&] { cal.LoadFromFile(path, dev); });
  return cal;
}

// ---- ports, identify -----------------------------------------------------------------------

int RunPorts(TArgs& args) {
  // Needs no device; only the output format depends on --json.
  std::cout << (args.Has("json") ? PortListJson() : PortListText());
  return exDone;
}

int RunIdentify(TArgs& args) {
  // Opening the session identifies the device; both outputs are built from its dev and caps.
  TKivSession s(args);
  const TKivCaps& c = s.caps;
  const std::string model = KivModelName(s.dev.KivModel);
  if (args.Has("json")) {
    TJsonObject o;
    o.Str("port", args.Str("port")).Str("identification", s.version).Str("model", model);
    o.Num("max_fundamental_hz", s.dev.MaxFundFreq).Num("max_sweep_hz", s.dev.MaxSweepFreq);
    o.Bool("attenuator", c.Attenuator).Bool("z_bridge", c.ZBridge);
    o.Bool("af_generator", c.AFGenerator).Bool("wide_detector", c.WideDetector);
    o.Bool("vna_head", c.VNAHead).Bool("vmeter", c.VMeter).Bool("vfo_output", c.VFOOutput);
    std::cout << o.Text() << "\n";
    return exDone;
  }
  std::string features;
  // Joins the names of the capabilities that are on with ", ", e.g. an attenuator and a voltmeter
  // give "attenuator, voltmeter"; with none on the features line stays empty.
  for (const auto& [on, name] : {std::pair{c.Attenuator, "attenuator"}, {c.ZBridge, "|Z| bridge"},
                                 {c.AFGenerator, "AF generator"},
                                 {c.WideDetector, "wide detector"}, {c.VNAHead, "VNA head"},
                                 {c.VMeter, "voltmeter"}, {c.VFOOutput, "VFO output"}})
    if (on)
      features += (features.empty() ? "" : ", ") + std::string(name);
  std::cout << "port: " << args.Str("port") << "\nidentification: " << s.version
            << "\nmodel: " << model << "\nrange: 0 to " << s.dev.MaxSweepFreq
            << " Hz (fundamental to " << s.dev.MaxFundFreq << " Hz)\nfeatures: " << features
            << "\n";
  return exDone;
}

// ---- sweep ---------------------------------------------------------------------------------

TKivMode ModeOf(const TArgs& args, const TKivCaps& caps) {
  // Defaults to narrow. Both "hiz" and "wide" need the WideDetector capability and fail at run
  // time without it, while any other word is a usage error.
  const std::string m = args.Str("mode", "narrow");
  if (m == "narrow")
    return mdNarrow;
  if (m == "hiz" || m == "wide") {
    if (!caps.WideDetector)
      throw Error("--mode " + m + ": this device has no such detector");
    return m == "hiz" ? mdNarrowHiZ : mdWide;
  }
  throw UsageError("--mode: \"" + m + "\" is not one of narrow, hiz, wide");
}

// intervals is the reading count minus one, as the track file's Points= header stores it.
struct TLevelTrack {
  int32_t startHz = 0, stopHz = 0, intervals = 0;
  std::vector<TGraphPoint> points;
};

// Builds a single-curve track file: the vector starts with the Start, Stop and Points headers, is
// handed to SaveTracksToStrings with no markers, and is then joined with CRLF line ends. For 201
// readings from 1 MHz to 30 MHz the headers are Start=1000000, Stop=30000000, Points=200.
std::string TrackFileText(const TLevelTrack& t, const std::string& title) {
  TCurves curves;
  TCurve* c = curves.Add();
  c->SetPoints(t.points);
  c->SetCaption(title);
  c->SetColor(255);
  c->SetThickLine(3);
  std::vector<std::string> lines{"Start=" + text::IntToStr(t.startHz),
                                 "Stop=" + text::IntToStr(t.stopHz),
                                 "Points=" + text::IntToStr(t.intervals)};
  SaveTracksToStrings({}, curves, lines);
  std::string s;
  for (const auto& l : lines)
    s += l + "\r\n";
  return s;
}

std::string LevelCsv(const TLevelTrack& t) {
  // One row per measured point, frequency in Hz and level in dB, with a header and LF line ends.
  std::string s = "freq_hz,level_db\n";
  for (const auto& p : t.points)
    s += Num(p.X) + "," + Num(p.Y) + "\n";
  return s;
}

void WriteTrack(const TLevelTrack& t, const std::string& out, const std::string& title) {
  const std::string lower = text::ToLowerAscii(out);
  // Case-insensitive suffix test; the name must have at least one character before ".trk", so
  // "Pad.TRK" gives a track file while ".trk" alone or any other name gives CSV.
  const bool trk = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".trk") == 0;
  WriteOutput(out, trk ? TrackFileText(t, title) : LevelCsv(t));
}

// A level sweep as the main window runs it, from the sweep options of `args`.
TLevelTrack LevelSweep(const TArgs& args, bool keepPartialOnAbort) {
  // Everything that can fail without hardware, such as the calibration file, the range and the
  // output path, is checked before the port is opened.
  CheckCalibrationFile(args);
  const int32_t start = args.FreqHz("start", 1000000);
  const int32_t stop = args.FreqHz("stop", 30000000);
  // Readings are limited to 2 to 100001; the plan and track use points - 1 intervals, so the
  // default 201 readings make 200 intervals.
  const auto points = static_cast<int32_t>(args.Int("points", 201, 2, 100001));
  if (start >= stop)
    throw UsageError("--start must be below --stop");
  const std::string out = args.Str("out");
  // Checked before the sweep so a bad path does not cost a finished measurement.
  CheckWritable(out);
  const std::string raw = RawPath(args);

  TKivSession s(args);
  // The upper limit is only known after identification, so this check has to follow the session.
  if (stop > s.dev.MaxSweepFreq)
    throw UsageError("--stop: above the device's limit of " + std::to_string(s.dev.MaxSweepFreq) +
                     " Hz");
  const TCalibrationData cal = LoadCalibration(args, s.dev);
  TKivLevelSweep sweep;
  sweep.Mode = ModeOf(args, s.caps);
  // 0 is the default; the option text describes it as following the output.
  sweep.DetFreqHz = args.FreqHz("det-freq", 0);
  sweep.Attenuator = args.Has("atten");
  if (sweep.Attenuator && !s.caps.Attenuator)
    throw Error("--atten: this device has no attenuator");
  sweep.SwitchOff = true;
  // The plan's Count is the number of readings the callback will deliver; the track reserves that
  // much.
  const TKivSweepPlan plan = KivSweepPlan(start, stop, points - 1);
  TLevelTrack track{start, stop, points - 1, {}};
  track.points.reserve(static_cast<size_t>(plan.Count));
  TProgress progress("sweep", plan.Count);
  KivPrepareOutputs(s.Link(), false, vmFixed, 0);
  try {
    // The callback gets the reading index, its frequency and the calibrated level; points are
    // appended in delivery order and progress counts from 1.
    KivLevelSweep(s.Link(), InterruptFlag(), s.dev, s.caps, cal, sweep, plan,
                  [&](int i, int32_t f, double level) {
                    track.points.push_back({double(f), level});
                    progress.Update(i + 1);
                  });
  } catch (const AbortError&) {
    if (keepPartialOnAbort && args.Has("keep-partial")) {
      WriteTrack(track, out, args.Str("title", "sweep"));
      s.WriteRawTo(raw);
      Note("partial sweep of " + std::to_string(track.points.size()) + " points written");
    }
    throw;
  }
  progress.Finish();
  // Reached only after a complete sweep; the caller writes the track itself.
  s.WriteRawTo(raw);
  return track;
}

int RunSweep(TArgs& args) {
  // true lets --keep-partial save a broken-off sweep; --out was already checked for writing inside
  // LevelSweep.
  const TLevelTrack track = LevelSweep(args, true);
  WriteTrack(track, args.Str("out"), args.Str("title", "sweep"));
  return exDone;
}

// ---- filter --------------------------------------------------------------------------------

std::vector<TGraphPoint> TrackFromFile(const TArgs& args, const std::string& path) {
  // --track is 1-based and converted to a 0-based curve index on return, so --track 2 selects
  // curves[1]. Reading and parsing are two FileOp calls so either failure names the file. Markers
  // in the file are read but not used.
  const int64_t index = args.Int("track", 1, 1, 1000000);
  std::vector<std::string> lines;
  FileOp(path, [&] { lines = text::ReadTextLines(path); });
  std::vector<TGraphPoint> markers;
  TCurves curves;
  FileOp(path, [&] { LoadTracksFromStrings(lines, markers, curves); });
  if (curves.Count() == 0)
    throw FileError(path + ": no track in the file");
  if (index > curves.Count())
    throw UsageError("--track: the file has " + std::to_string(curves.Count()) + " track(s)");
  return curves[static_cast<int>(index - 1)]->Points();
}

// Band edges that were not found print as null, and width and centre only exist when both edges of
// the band are found.
std::string FilterJson(const TFilterAnalysis& a) {
  TJsonObject o;
  o.Num("peak_hz", a.peakFreq).Num("peak_db", a.peakLevel);
  TJsonArray bands;
  for (const auto& b : a.bands) {
    TJsonObject j;
    j.Num("db", b.dB);
    j.Raw("left_hz", b.left.found ? JsonNumber(b.left.freq) : "null");
    j.Raw("right_hz", b.right.found ? JsonNumber(b.right.freq) : "null");
    j.Raw("width_hz", b.Complete() ? JsonNumber(b.Width()) : "null");
    j.Raw("center_hz", b.Complete() ? JsonNumber(b.Center()) : "null");
    bands.Add(j);
  }
  o.Raw("bands", bands.Text());
  o.Raw("ripple_db", a.rippleFound ? JsonNumber(a.ripple) : "null");
  return o.Text() + "\n";
}

int RunFilter(TArgs& args) {
  std::vector<TGraphPoint> pts;
  // Exactly one source is accepted: a positional track file or a live sweep on --port.
  if (!args.Positional().empty()) {
    if (args.Has("port"))
      throw UsageError("give a track file or --port, not both");
    pts = TrackFromFile(args, args.Positional()[0]);
  } else if (args.Has("port")) {
    // false: an interrupted live sweep for a report writes no partial file even with
    // --keep-partial.
    TLevelTrack t = LevelSweep(args, false);
    if (args.Has("out"))
      WriteTrack(t, args.Str("out"), args.Str("title", "sweep"));
    pts = std::move(t.points);
  } else {
    throw UsageError("give a track file or --port to sweep");
  }
  if (pts.empty())
    throw FileError("the track has no points");
  // The analysis spans the track's own first and last frequencies, which relies on the points
  // being in ascending frequency order as a sweep or track file stores them.
  const TFilterAnalysis a = AnalyzeFilter(pts, pts.front().X, pts.back().X);
  if (args.Has("json")) {
    std::cout << FilterJson(a);
    return exDone;
  }
  std::string report = FilterReport(a, ",");
  // Used when FilterReport returns nothing; the text names the missing 20 dB edge.
  if (report.empty())
    report = "peak " + Num(a.peakLevel) + " dB at " + Num(a.peakFreq) +
             " Hz; no 20 dB edge below the peak\r\n";
  // Every CR becomes a space, so CRLF line ends become " \n" on standard output.
  for (auto& c : report)
    if (c == '\r')
      c = ' ';
  std::cout << report;
  return exDone;
}

// ---- vmeter --------------------------------------------------------------------------------

int RunVMeter(TArgs& args) {
  CheckCalibrationFile(args);
  // Interval 0 to one hour in ms; --count 0 (the default) reads until the loop is interrupted.
  const auto intervalMs = static_cast<int>(args.Int("interval", 200, 0, 3600000));
  const int64_t count = args.Int("count", 0, 0, 1000000000);
  TKivSession s(args);
  if (!s.caps.VMeter)
    throw Error("this device has no voltmeter");
  const TCalibrationData cal = LoadCalibration(args, s.dev);
  // A value of zero or below means the file holds no voltmeter reference, so dBm could not be
  // derived.
  if (cal.VMeter <= 0)
    throw FileError(args.Str("cal") + ": no voltmeter reference in the calibration");
  // Detector 2 is the one the calibration's wide and voltmeter steps select before reading.
  KivSetDetector(s.Link(), 2);
  const bool json = args.Has("json");
  if (!json)
    std::cout << "dbm,dbv\n" << std::flush;
  for (int64_t n = 0; count == 0 || n < count; ++n) {
    // The pause comes between readings only, and sleeps on the interrupt flag.
    if (n > 0)
      InterruptFlag().SleepFor(intervalMs);
    const std::vector<std::string> lines = KivReadAF(s.Link(), 0, 1);
    int32_t raw = -1;
    // The last reply line is parsed; an unparsable reply is passed on as -1, and CvtVMeter
    // receives that value.
    if (!text::TryStrToInt(text::Trim(lines.back()), raw))
      raw = -1;
    const double dbm = cal.CvtVMeter(raw);
    // The dBV column is dBm minus 13.01, so a -10 dBm reading shows -23.01 dBV; the JSON record
    // also carries the raw count.
    if (json)
      std::cout << TJsonObject().Num("dbm", dbm).Num("dbv", dbm - 13.01).Num("raw", raw).Text()
                << "\n";
    else
      std::cout << Num(dbm) << "," << Num(dbm - 13.01) << "\n";
    std::cout << std::flush;
  }
  return exDone;
}

// ---- generator -----------------------------------------------------------------------------

// "off" or a frequency.
bool OutputValue(const TArgs& args, const char* name, int32_t& hz) {
  // Returns whether the option was given at all; "off" gives 0 Hz, so "--rf off" leaves hz at 0
  // and returns true.
  if (!args.Has(name))
    return false;
  const std::string v = args.Str(name);
  hz = v == "off" ? 0 : ParseFreqHz(v, std::string("--") + name);
  return true;
}

int RunGenerator(TArgs& args) {
  int32_t vfo = 0, rf = 0, af = 0;
  const bool off = args.Has("off");
  // With --off each output counts as given and its frequency stays 0, so all three are switched
  // off below.
  const bool hasVfo = OutputValue(args, "vfo", vfo) || off;
  const bool hasRf = OutputValue(args, "rf", rf) || off;
  const bool hasAf = OutputValue(args, "af", af) || off;
  if (off && (args.Has("vfo") || args.Has("rf") || args.Has("af")))
    throw UsageError("--off switches every output off; give no frequency with it");
  if (!hasVfo && !hasRf && !hasAf)
    throw UsageError("give --vfo, --rf, --af or --off");
  TWaveForm wave = wfSin;
  if (args.Has("waveform")) {
    const std::string w = args.Str("waveform");
    // The list order is the TWaveForm order the cast below relies on: "square" stops at k = 2 and
    // becomes TWaveForm 2.
    const char* names[] = {"sin", "triangle", "square", "halfsquare"};
    int k = 0;
    while (k < 4 && w != names[k])
      ++k;
    if (k == 4)
      throw UsageError("--waveform: \"" + w + "\" is not one of sin, triangle, square, "
                       "halfsquare");
    wave = static_cast<TWaveForm>(k);
  }
  TKivSession s(args);
  // Capability and range checks apply only to explicit frequencies; --off skips them.
  if (!off) {
    if (args.Has("vfo") && !s.caps.VFOOutput)
      throw Error("--vfo: this device has no VFO output");
    if (args.Has("af") && !s.caps.AFGenerator)
      throw Error("--af: this device has no AF generator");
    if (rf > s.dev.MaxSweepFreq)
      throw UsageError("--rf: above the device's limit of " + std::to_string(s.dev.MaxSweepFreq) +
                       " Hz");
  }
  // Under --off the VFO and AF outputs are only addressed when the device has them, while RF is
  // always set. A zero VFO frequency selects vmOff.
  if (hasVfo && (!off || s.caps.VFOOutput))
    KivSetVFO(s.Link(), vfo ? vmFixed : vmOff, vfo);
  if (hasRf)
    KivSetFreq(s.Link(), rf);
  if (hasAf && (!off || s.caps.AFGenerator)) {
    // The waveform is sent only for a non-zero AF frequency; the frequency is sent either way, so
    // 0 switches the generator off.
    if (af)
      KivSetWaveform(s.Link(), wave);
    KivSetAFFreq(s.Link(), af);
  }
  return exDone;
}

// ---- calibrate -----------------------------------------------------------------------------

struct TCalContext {
  // Shared by all steps: the open session and the calibration they fill in place.
  TKivSession& s;
  TCalibrationData& cal;
};

// Entry k + 1 of a 1 MHz table per reading, then the nine 100 kHz entries of its low table.
void TableSweep(TCalContext& c, TCalTable& table, TCalLowTable& low, const std::string& label) {
  // The 1 MHz table is filled from index 1, reading k going to table[k + 1], so index 0 is never
  // written here. The low table is filled the same way from kCalLowEntries replies, lines[j] going
  // to low[j + 1].
  ILineLink& link = c.s.Link();
  TProgress progress(label, c.s.dev.CalPoints);
  KivSetFreq(link, 1000000);
  KivSweepRF(link, 1000000, c.s.dev.CalPoints, [&](int k, const std::string& line) {
    table[static_cast<size_t>(k) + 1] = KivParseReading(c.s.dev, line);
    progress.Update(k + 1);
  });
  progress.Finish();
  KivSetFreq(link, 100000);
  const auto lines = KivReadRF(link, 100000, kCalLowEntries);
  for (int j = 0; j < kCalLowEntries; ++j)
    low[static_cast<size_t>(j) + 1] = KivParseReading(c.s.dev, lines[static_cast<size_t>(j)]);
}

// The wide detector from the AF generator on a logarithmic grid from 10 Hz to 5 MHz; the
// entries above copy the last one measured.
void WideLogSweep(TCalContext& c) {
  ILineLink& link = c.s.Link();
  // f starts at 10 Hz and is multiplied by kWideLogStep per reading. The loop stops past 5 MHz or
  // at kCalEntries, whichever comes first; the progress total of 285 is fixed. Each frequency is
  // rounded half-even to whole Hz.
  double f = 10;
  int i = 1;
  TProgress progress("wide", 285);
  while (f <= 5000000 && i <= kCalEntries) {
    KivSetAFFreq(link, static_cast<int32_t>(text::RoundHalfEven(f)));
    c.cal.MagWide[static_cast<size_t>(i)] = KivParseReading(c.s.dev, KivReadAF(link, 0, 1)[0]);
    progress.Update(i);
    f *= kWideLogStep;
    ++i;
  }
  progress.Finish();
  // Entries left above the last measured one repeat it, so the table has no unset tail. This needs
  // at least one reading at index 1, which the first pass at 10 Hz always gives.
  for (; i <= kCalEntries; ++i)
    c.cal.MagWide[static_cast<size_t>(i)] = c.cal.MagWide[static_cast<size_t>(i) - 1];
  // Leaves the AF generator at 0 Hz after the sweep.
  KivSetAFFreq(link, 0);
}

int32_t SlopeReading(TCalContext& c) {
  // One reading on detector 0 at 1 MHz. It returns -1 when the reply does not parse, which
  // RunCalibrate treats as no reading.
  ILineLink& link = c.s.Link();
  KivSetDetector(link, 0);
  KivSetDetFreq(link, 0);
  KivSetFreq(link, 1000000);
  const auto lines = KivReadRF(link, 0, 1);
  int32_t v = -1;
  return text::TryStrToInt(text::Trim(lines.back()), v) ? v : -1;
}

// Prompt is shown or noted before the step, SimDut is sent to a simulator as "dut " plus its text
// under --yes, and Run performs the measurement.
struct TKivCalStep {
  std::string Prompt;
  std::string SimDut;
  std::function<void(TCalContext&)> Run;
};

// slope0, slope40 and vmeter are captured by reference by the step lambdas, so the caller's
// variables must outlive every Run call; RunCalibrate declares them before the steps. The steps
// come in a fixed order: narrow, narrow HiZ, wide, voltmeter, then the two slope steps.
std::vector<TKivCalStep> CalibrationSteps(const TKivCaps& caps, double vmeterRefDbm,
                                          bool withVMeter, int32_t& slope0, int32_t& slope40,
                                          int32_t& vmeter) {
  std::vector<TKivCalStep> steps;
  // On devices with the log wide table the outputs are named RF out and AF out, and the wide step
  // runs WideLogSweep instead of a table sweep.
  const bool af = caps.WideLogTable;
  steps.push_back({std::string("Connect ") + (af ? "RF out" : "out") + " to the narrow port.",
                   "through", [hiz = caps.CalPages.HiZWithNarrow](TCalContext& c) {
                     KivSetDetector(c.s.Link(), 0);
                     KivSetDetFreq(c.s.Link(), 0);
                     TableSweep(c, c.cal.MagNarrow, c.cal.MagNarrowLow, "narrow");
                     if (hiz) {
                       KivSetDetector(c.s.Link(), 1);
                       KivSetDetFreq(c.s.Link(), 0);
                       TableSweep(c, c.cal.MagNarrowHiZ, c.cal.MagNarrowLowHiZ, "narrow HiZ");
                     }
                   }});
  if (caps.CalPages.NarrowHiZ)
    steps.push_back({"Connect out to the narrow HiZ port.", "through", [](TCalContext& c) {
                       KivSetDetector(c.s.Link(), 1);
                       KivSetDetFreq(c.s.Link(), 0);
                       TableSweep(c, c.cal.MagNarrowHiZ, c.cal.MagNarrowLowHiZ, "narrow HiZ");
                     }});
  if (caps.CalPages.Wide)
    steps.push_back({std::string("Connect ") + (af ? "AF out" : "out") + " to the wide port.",
                     "through", [af](TCalContext& c) {
                       KivSetDetector(c.s.Link(), 2);
                       KivSetDetFreq(c.s.Link(), 0);
                       if (af)
                         WideLogSweep(c);
                       else
                         TableSweep(c, c.cal.MagWide, c.cal.MagWideLow, "wide");
                     }});
  // Added only when the device has the page and --vmeter-ref was given.
  if (caps.CalPages.VMeter && withVMeter)
    steps.push_back({"Connect the wide port to an oscillator of " + Num(vmeterRefDbm) + " dBm.",
                     "signal:" + Num(vmeterRefDbm) + ",10M", [&vmeter](TCalContext& c) {
                       KivOff(c.s.Link());
                       KivSetDetector(c.s.Link(), 2);
                       // Ten readings averaged with integer division, e.g. a sum of 1234 stores
                       // 123.
                       int64_t sum = 0;
                       for (const auto& l : KivReadAF(c.s.Link(), 0, 10))
                         sum += text::StrToInt(text::Trim(l));
                       vmeter = static_cast<int32_t>(sum / 10);
                     }});
  // Two readings of the same path, direct and through 40 dB, which RunCalibrate turns into dB per
  // count.
  if (caps.CalPages.Slope) {
    steps.push_back({"Slope step 1: connect out to the narrow port.", "through",
                     [&slope0](TCalContext& c) { slope0 = SlopeReading(c); }});
    steps.push_back({"Slope step 2: connect out to the narrow port through a 40 dB attenuator.",
                     "atten:40", [&slope40](TCalContext& c) { slope40 = SlopeReading(c); }});
  }
  return steps;
}

int RunCalibrate(TArgs& args) {
  const std::string out = args.Required("out");
  CheckWritable(out);
  const bool withVMeter = args.Has("vmeter-ref");
  // The range check applies only when --vmeter-ref is given; the -10 default is otherwise never
  // stored.
  const double ref = args.Num("vmeter-ref", -10);
  if (withVMeter && (ref < -20 || ref > 10))
    throw UsageError("--vmeter-ref: the reference must be from -20 to +10 dBm");
  TKivSession s(args);
  TCalibrationData cal;
  // With --from, table entries of steps that do not run keep the values loaded here.
  if (args.Has("from")) {
    const std::string from = args.Str("from");
    FileOp(from, [&] { cal.LoadFromFile(from, s.dev); });
  }
  int32_t slope0 = 0, slope40 = 0, vmeter = 0;
  const auto steps = CalibrationSteps(s.caps, ref, withVMeter, slope0, slope40, vmeter);
  TCalContext c{s, cal};
  const bool yes = args.Has("yes");
  try {
    for (const auto& step : steps) {
      // Interactive runs wait for Enter; --yes on a simulator connects the step's device under
      // test; --yes on hardware only prints the prompt.
      if (!yes)
        PromptEnter(step.Prompt);
      else if (IsSimulator(s.link))
        SimControl(s.link, "dut " + step.SimDut);
      else
        Note(step.Prompt);
      step.Run(c);
    }
  } catch (const AbortError&) {
    // On abort the port is drained and switched off through s.link directly, not through the
    // interrupt-aware Link(), then the abort is rethrown and nothing is saved.
    s.link.Drain(kKivDrainQuietMs, 60000);
    KivOff(s.link);
    throw;
  }
  KivOff(s.Link());
  // Both slope readings must be positive (not -1 and not unrun) and different to avoid a division
  // by zero. For 900 and 500 counts the slope is 40 / 400 = 0.1 dB per count; otherwise the loaded
  // or default slope stays.
  if (slope0 > 0 && slope40 > 0 && slope0 != slope40)
    cal.Slope = 40.0 / (slope0 - slope40);
  // Set only when the voltmeter step ran and averaged above zero.
  if (vmeter > 0) {
    cal.VMeter = vmeter;
    cal.VMeterRefdbm = ref;
  }
  FileOp(out, [&] { cal.SaveToFile(out, s.dev); });
  Note("detector calibration saved to " + out + " (slope " + Num(cal.Slope) + " dB per count)");
  return exDone;
}

// ---- crystals ------------------------------------------------------------------------------

std::string CrystalCsvHeader() {
  // Eight columns, matching the eight cells CrystalCsvRow writes.
  return "index,fs_hz,fp_hz,df_hz,loss_db,cs_ff,ls_mh,group\n";
}

// Commas are stripped as well as spaces so a grouped number such as "10 000 123" or "10,000,123"
// stays one cell, "10000123".
std::string CrystalCsvRow(const TCrystalSet& set, size_t i, double cpPf) {
  std::string row;
  for (int col = 0; col < 8; ++col) {
    std::string cell = set.CellText(i, col, cpPf);
    std::erase(cell, ' '); // digit groups of the list cells
    std::erase(cell, ',');
    row += (col ? "," : "") + cell;
  }
  return row + "\n";
}

int RunCrystalsMeasure(TArgs& args) {
  const std::string path = args.Required("file");
  CheckCalibrationFile(args);
  CheckWritable(path);
  const std::string raw = RawPath(args);
  TCrystalSet set;
  // The default capacitance "3" applies to a new list; an existing list's value replaces it unless
  // --cp is given.
  std::string cpText = args.Str("cp", "3");
  if (std::filesystem::exists(path)) {
    std::string fileCp;
    bool loaded = false;
    FileOp(path, [&] { loaded = set.LoadFromFile(path, fileCp); });
    if (!loaded)
      throw FileError(path + ": not a crystal list");
    if (!args.Has("cp"))
      cpText = fileCp;
  }
  int32_t start = args.FreqHz("start", 9990000), stop = args.FreqHz("stop", 10030000);
  int32_t steps = static_cast<int32_t>(args.Int("points", 801, 2, 100001)) - 1;
  // Range options only shape a new list; with crystals already stored the list's range is kept and
  // noted.
  if (set.Size() > 0 && (args.Has("start") || args.Has("stop") || args.Has("points")))
    Note("the list keeps its range: " + set.MeasureInfoText());
  // The start/stop order is only checked for a new list, since a stored range is used otherwise.
  if (set.Size() == 0 && start >= stop)
    throw UsageError("--start must be below --stop");
  set.AdoptMeasureRange(start, stop, steps);
  const int64_t count = args.Int("count", 0, 0, 100000);
  const bool yes = args.Has("yes");
  // Without prompts nothing else would end the loop, so --yes requires a count.
  if (yes && count == 0)
    throw UsageError("--yes needs --count (how many crystals to measure)");
  if (set.SweepStep() < 1)
    throw UsageError("the range is too narrow for its step count");

  TKivSession s(args);
  if (args.Has("next-sim") && !IsSimulator(s.link))
    throw UsageError("--next-sim needs a simulator port (--port sim:...)");
  const TCalibrationData cal = LoadCalibration(args, s.dev);
  TKivLevelSweep sweep;
  sweep.Mode = ModeOf(args, s.caps);
  sweep.SwitchOff = true;
  TKivSweepPlan plan;
  // The plan is taken from the list's adopted range, one reading more than its Count, so every
  // crystal in the list is swept at the same frequencies.
  plan.StartHz = set.FMin;
  plan.StepHz = set.SweepStep();
  plan.Count = set.Count + 1;
  const double cpPf = TCrystalSet::CpFromText(cpText);
  std::cout << CrystalCsvHeader() << std::flush;
  for (int64_t n = 0; count == 0 || n < count; ++n) {
    if (!yes) {
      std::string answer;
      // End of input or "q" ends the measurement cleanly; the crystals already measured are saved.
      if (!TryPromptLine("Insert crystal " + std::to_string(set.Size() + 1) +
                             ", then press Enter (q and Enter to finish).",
                         answer) ||
          answer == "q")
        break;
    }
    TQParam q;
    // Sized to the plan before the sweep; the callback stores each level by its index.
    q.Resp.assign(static_cast<size_t>(plan.Count), 0.0);
    TProgress progress("crystal " + std::to_string(set.Size() + 1), plan.Count);
    KivLevelSweep(s.Link(), InterruptFlag(), s.dev, s.caps, cal, sweep, plan,
                  [&](int i, int32_t, double level) {
                    q.Resp[static_cast<size_t>(i)] = TCrystalSet::StoredLevel(level);
                    progress.Update(i + 1);
                  });
    progress.Finish();
    q.Process();
    set.AddItem(std::move(q));
    // Saved after every crystal: an interruption loses at most the one being measured.
    FileOp(path, [&] { set.SaveToFile(path, cpText); });
    std::cout << CrystalCsvRow(set, set.Size() - 1, cpPf) << std::flush;
    // After each crystal the simulator is told to move on, so the next sweep sees another crystal.
    if (args.Has("next-sim"))
      SimControl(s.link, "next");
  }
  // The raw file is written only after the loop ends normally.
  s.WriteRawTo(raw);
  return exDone;
}

int RunCrystalsGroup(TArgs& args) {
  // The command table takes exactly one positional argument for this command, so index 0 exists.
  const std::string path = args.Positional()[0];
  // The default 0 is below the allowed 2, so the explicit Has check below is what makes --size
  // mandatory.
  const auto size = static_cast<int>(args.Int("size", 0, 2, 100000));
  if (!args.Has("size"))
    throw UsageError("option --size is required");
  const std::string metric = args.Required("metric");
  if (metric != "fsfp" && metric != "integral")
    throw UsageError("--metric: \"" + metric + "\" is not one of fsfp, integral");
  std::string title = args.Str("title");
  if (title.empty()) {
    const double days =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count() / 86400.0 + 25569.0; // days since 1899-12-30
    title = TCrystalSet::DefaultGroupTitle(days);
  }
  TCrystalSet set;
  std::string cpText;
  bool loaded = false;
  FileOp(path, [&] { loaded = set.LoadFromFile(path, cpText); });
  if (!loaded)
    throw FileError(path + ": not a crystal list");
  set.SetMetric(metric == "fsfp" ? cmFsFp : cmIntegral);
  set.CreateGroup(size, title);
  const auto members = set.GroupMembers(title);
  // Empty members means CreateGroup found no group under the title; the file is then left
  // unchanged.
  if (members.empty())
    throw Error("no group of " + std::to_string(size) + " comparable free crystals in " + path);
  FileOp(path, [&] { set.SaveToFile(path, cpText); });
  const double cpPf = TCrystalSet::CpFromText(cpText);
  std::cout << CrystalCsvHeader();
  for (const size_t i : members)
    std::cout << CrystalCsvRow(set, i, cpPf);
  // GetDiameter takes a vector of indices, so the members are copied into one.
  std::vector<size_t> idx(members.begin(), members.end());
  Note("group \"" + title + "\": " + std::to_string(members.size()) + " crystals, diameter " +
       Num(set.GetDiameter(idx)) + (metric == "fsfp" ? " Hz" : " dB"));
  return exDone;
}

// ---- the command table ---------------------------------------------------------------------

std::vector<TOptionDef> SweepOptions() {
  // Shared by sweep and filter, whose live sweep reads the same options through LevelSweep.
  return {{"cal", "FILE", "detector calibration (.cfg)"},
          {"start", "HZ", "first frequency (default 1M)"},
          {"stop", "HZ", "last frequency (default 30M)"},
          {"points", "N", "number of readings, 2 to 100001 (default 201)"},
          {"mode", "M", "detector: narrow, hiz or wide (default narrow)"},
          {"det-freq", "HZ", "detector frequency (default 0: follows the output)"},
          {"atten", "", "switch the 20 dB attenuator in"},
          {"title", "T", "track title in a .trk file (default \"sweep\")"},
          {"raw", "FILE", "also write the raw replies with their frequencies"}};
}

std::vector<TCommand> Commands() {
  // Device options are prepended to every command that opens a port; ports and crystals group take
  // none.
  const auto dev = DeviceOptions();
  using O = std::vector<TOptionDef>;
  // Each entry carries the name, a summary, the positional text with its minimum and maximum count
  // (0 and 1 for filter's optional track file, 1 and 1 for crystals group), the options, longer
  // help, an example and the handler.
  return {
      {"ports", "list serial ports and the built-in simulators", "", 0, 0,
       {{"json", "", "print the list as JSON"}}, "", "wavelark-cli ports", RunPorts},
      {"identify", "identify the sweeper on a port: model, firmware, limits", "", 0, 0,
       dev + O{{"json", "", "print a JSON record"}}, "",
       "wavelark-cli identify --port sim:kiv/xalt", RunIdentify},
      {"calibrate", "detector calibration steps, written to a .cfg file", "", 0, 0,
       dev + O{{"out", "FILE", "calibration file to write (.cfg)"},
               {"from", "FILE", "start from this calibration (steps not run keep its values)"},
               {"vmeter-ref", "DBM", "run the voltmeter step with an oscillator of DBM dBm"},
               {"yes", "", "no prompts; on a simulator each step connects what it needs"}},
       "Runs the steps the device has: narrow, narrow HiZ, wide, voltmeter (with --vmeter-ref)\n"
       "and the two detector slope steps, each after a prompt to connect the cables.",
       "wavelark-cli calibrate --port sim:kiv/xalt --yes --out xalt.cfg", RunCalibrate},
      {"sweep", "level sweep to a .trk file or CSV", "", 0, 0,
       dev + SweepOptions() +
           O{{"out", "FILE", "output: .trk track file, else CSV; standard output when absent"},
             {"keep-partial", "", "on Ctrl-C write the points measured so far"}},
       "CSV columns: freq_hz, level_db.",
       "wavelark-cli sweep --port sim:kiv/xalt --sim-dut atten:20 --cal xalt.cfg --start 1M "
       "--stop 100M --points 100 --out pad.trk",
       RunSweep},
      {"filter", "filter report of a track file or of a live sweep", "[FILE.trk]", 0, 1,
       dev + SweepOptions() +
           O{{"track", "N", "track number in the file (default 1)"},
             {"out", "FILE", "also write the live sweep (.trk or CSV)"},
             {"json", "", "print the report as JSON"}},
       "Peak, the 3, 6, 20, 40 and 60 dB bands (edges, width, centre), shape factors and\n"
       "ripple.",
       "wavelark-cli filter --port sim:kiv/xalt --sim-dut bandpass:10M,1M --cal xalt.cfg "
       "--start 5M --stop 15M --points 1001 --json",
       RunFilter},
      {"vmeter", "RF voltmeter readings in dBm and dBV", "", 0, 0,
       dev + O{{"cal", "FILE", "detector calibration with the voltmeter reference (.cfg)"},
               {"interval", "MS", "time between readings (default 200)"},
               {"count", "N", "number of readings (default: until Ctrl-C)"},
               {"json", "", "one JSON record per reading"}},
       "",
       "wavelark-cli vmeter --port sim:kiv/v3 --sim-dut signal:-10,10M --cal v3.cfg --count 5",
       RunVMeter},
      {"generator", "set or switch off the VFO, RF and AF outputs", "", 0, 0,
       dev + O{{"vfo", "HZ|off", "VFO output at a fixed frequency"},
               {"rf", "HZ|off", "main RF output"},
               {"af", "HZ|off", "AF generator"},
               {"waveform", "W", "AF waveform: sin, triangle, square, halfsquare"},
               {"off", "", "switch every output of the device off"}},
       "", "wavelark-cli generator --port sim:kiv/v3 --rf 10M --af 1k --waveform square",
       RunGenerator},
      {"crystals measure", "measure crystals one per Enter, appending to a .cdat list", "", 0, 0,
       dev + O{{"file", "FILE", "crystal list to append to (.cdat; created when missing)"},
               {"cal", "FILE", "detector calibration (.cfg)"},
               {"start", "HZ", "sweep start of a new list (default 9.99M)"},
               {"stop", "HZ", "sweep stop of a new list (default 10.03M)"},
               {"points", "N", "readings per crystal of a new list (default 801)"},
               {"mode", "M", "detector: narrow, hiz or wide (default narrow)"},
               {"cp", "PF", "holder capacitance for Cs and Ls (default: the list's, else 3)"},
               {"count", "N", "stop after N crystals (default: q or end of input)"},
               {"yes", "", "no prompts (needs --count)"},
               {"next-sim", "", "simulator: move its crystal batch on after each crystal"},
               {"raw", "FILE", "also write the raw replies with their frequencies"}},
       "A list that holds crystals keeps its own range. One CSV row per crystal on standard\n"
       "output; the list is saved after every crystal.",
       "wavelark-cli crystals measure --port sim:kiv/xalt --sim-dut crystal-batch:20,10M "
       "--cal xalt.cfg --file lot.cdat --count 20 --yes --next-sim",
       RunCrystalsMeasure},
      {"crystals group", "form a group of closely matched crystals in a .cdat list", "FILE.cdat", 1, 1,
       {{"size", "N", "crystals in the group"},
        {"metric", "M", "fsfp (|dFs| + |dFp|, Hz) or integral (level differences, dB)"},
        {"title", "T", "group name (default Group_ and a number)"}},
       "Writes the group names back into the file and prints the group's crystals.",
       "wavelark-cli crystals group lot.cdat --size 4 --metric fsfp --title A", RunCrystalsGroup},
  };
}

} // namespace
} // namespace rf::cli

int main(int argc, char** argv) {
  // The interrupt handling is installed before anything else, so Ctrl-C during any later step
  // reaches the flag the links and sleeps watch.
  rf::cli::InstallInterrupt();
  QCoreApplication app(argc, argv);
  rf::cli::TTool tool("wavelark-cli",
                      "Drives the Kiv sweeper from scripts: calibrations, level sweeps, filter "
                      "reports, voltmeter, generator.",
                      rf::cli::Commands());
  // The tool picks the command from the arguments and returns its handler's result as the exit
  // code.
  return tool.Run(argc, argv);
}
