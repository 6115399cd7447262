// TMainForm: the sweep engine. Single sweeps and Details run on the GUI thread: every line
// wait processes window events, so the window stays usable while the busy guard keeps a second
// command sequence off the port. The repeat mode runs on TRepThread.
#include "mainform.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QDateTime>
#include <QEventLoop>
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "kiv/kivproto.h"
#include "repthread.h"
#include "text/numtext.h"
#include "tracksform.h"

namespace rf {

namespace {

// Busy cursor for the scope of a sweep, restored on every way out.
struct CursorScope {
  CursorScope() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CursorScope() { QApplication::restoreOverrideCursor(); }
};

// Keeps the window responsive during a pause between commands.
void WaitMs(int ms) {
  // Waits in a nested event loop, so window events, Esc and Stop among them, are handled during
  // the pause. The timer is tied to the loop, so it cannot fire after the loop is gone. An abort
  // that arrives meanwhile only sets the flag; the caller must call CheckAbort afterwards.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// PumpEvents runs the event loop at most once per 15 ms, so a fast stream of reading lines spends
// little time redrawing the window.
constexpr int kPumpIntervalMs = 15;
// The quiet time, in ms, that is passed to Link.Drain after an abort, before the off commands are
// sent.
constexpr int kDrainQuietMs = 150;

} // namespace

// The step is the range divided by the points, rounded half to even, and count includes both ends.
// For example, 1,000,000 to 30,000,000 with 100 points gives step 290,000 and count 101. When the
// range is narrower than the points, the step is clamped to 1, giving one point per unit: 1000 to
// 1050 with 100 points gives 0.5, which rounds to 0, so step is 1 and count is 51. The last point,
// start + (count-1)*step, can pass stop because of rounding: 1000 to 1999 with 7 points gives step
// 143 and a last point of 2001.
TMainForm::SweepParams TMainForm::MakeParams(int32_t start, int32_t stop, int32_t points) {
  SweepParams p;
  p.start = start;
  p.stop = stop;
  int64_t intervals = points;
  // The difference is taken in 64 bits so that it cannot overflow int32.
  int64_t step = text::RoundHalfEven(double(int64_t(stop) - start) / points);
  if (step < 1) {
    step = 1;
    intervals = int64_t(stop) - start;
  }
  p.step = static_cast<int32_t>(step);
  p.count = static_cast<int32_t>(intervals + 1);
  return p;
}

// Only model 3, with the wide detector and the sine source, sweeps the AF generator instead of RF.
// Both MeasureLevels and LevelOf's callers rely on this choice.
bool TMainForm::AfSweep() const {
  return Dev.KivModel == 3 && det_mode == mdWide && WideSrcSin;
}

// The checkbox alone does not enable impedance measurement: only model 2 has it. The track count
// in AddGraph, Run and Details follows this value.
bool TMainForm::ZMode() const {
  return cbZMeasure->isChecked() && Dev.KivModel == 2;
}

// Runs before any command is sent. Equal endpoints are rejected as well.
void TMainForm::CheckRange() const {
  if (range_start >= range_stop)
    throw Error("Invalid frequency range");
}

void TMainForm::CommonPreparation() {
  // The VFO window's outputs are switched by that window; without it the VFO is off.
  if (vfo_on)
    KivSetVFO(Link, vfo_mode, vfo_freq);
  else
    KivSetVFO(Link, vmOff, 0);
}

// Takes the link as a parameter so that the repeat thread can call it. VNA mode sends nothing
// here. The wide detector always gets detector frequency 0.
void TMainForm::SetKivModeOn(ILineLink& link, TKivMode mode) {
  if (mode == mdVNA)
    return;
  KivSetDetector(link, mode);
  KivSetDetFreq(link, mode == mdWide ? 0 : det_freq);
}

void TMainForm::SetKivMode() {
  SetKivModeOn(Link, det_mode);
}

// A single wide sweep with a non-sine source is read through the voltmeter conversion. Repeat
// sweeps, and every other case, use the calibrated Cvt for the mode and frequency.
double TMainForm::LevelOf(TKivMode mode, int32_t f, int32_t raw, bool repeat) const {
  if (!repeat && mode == mdWide && !WideSrcSin)
    return CbData.CvtVMeter(raw);
  return CbData.Cvt(mode, f, raw, Dev);
}

// CheckAbort follows processEvents, so an Esc handled inside it throws AbortError out of the
// reading callback. That unwinds through KivSweepRF and KivSweepAF up to the handlers in Measure
// and Details.
void TMainForm::PumpEvents() {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (now - lastPump_ < kPumpIntervalMs)
    return;
  lastPump_ = now;
  QCoreApplication::processEvents();
  CheckAbort();
}

// Adds one set of tracks for the current mode. The level track goes on the left axis. VNA mode
// adds R and X on the right (three tracks in all), and Z mode adds |Z| (two in all). The index is
// the track's position in the list and drives both its caption and its palette colour. These
// counts are what Run's keep, Details' check, MeasureLevels' c[Count-2] and MeasureVNA's last
// three tracks expect.
void TMainForm::AddGraph() {
  TCurves& c = GraphM->Curves();
  auto add = [&](TAxis axis, const char* suffix) {
    TCurve* t = c.Add();
    const int index = c.Count() - 1;
    t->SetCaption("Track " + std::to_string(index) + suffix);
    t->SetThickLine(3);
    t->SetColor(PaletteColor(index));
    t->SetAxis(axis);
  };
  add(axLeft, "");
  if (det_mode == mdVNA) {
    add(axRight, " R");
    add(axRight, " X");
  } else if (ZMode()) {
    add(axRight, " |Z|");
  }
  UpdateTracks();
}

void TMainForm::UpdateTracks() {
  if (frmTracks)
    frmTracks->UpdateTracks();
}

// Re-measures into the newest set of tracks by clearing their points. A new set is added only when
// fewer curves exist than the mode uses.
void TMainForm::Run() {
  if (Busy() || RepeatRunning())
    return;
  CheckRange();
  TCurves& c = GraphM->Curves();
  const int keep = det_mode == mdVNA ? 3 : ZMode() ? 2 : 1;
  if (c.Count() >= keep)
    for (int i = c.Count() - keep; i < c.Count(); ++i)
      c[i]->ClearPoints();
  else
    AddGraph();
  Measure();
}

// Always appends a new set of tracks, so earlier sweeps stay on the graph.
void TMainForm::New() {
  if (Busy() || RepeatRunning())
    return;
  CheckRange();
  AddGraph();
  Measure();
}

// Finally is declared after the busy guard, so it is destroyed first: the tracks are saved and
// AfterSweep runs while the form still counts as busy, on success, on abort and on error alike.
void TMainForm::Measure() {
  BusyScope busy(*this);
  struct Finally {
    TMainForm& f;
    // SaveTracks errors are swallowed because this destructor also runs while an AbortError is
    // unwinding. A second exception there would end the program.
    ~Finally() {
      // The points measured so far are kept, also when the sweep failed.
      try {
        f.SaveTracks(f.DefaultTrackSaveFile);
      } catch (...) {
      }
      f.AfterSweep();
    }
  } finally{*this};
  try {
    gbStat->hide();
    CommonPreparation();
    const SweepParams p = MakeParams(range_start, range_stop, range_points);
    // RX stays empty for level sweeps; only MeasureVNA fills it. range_points is stored as given,
    // even when MakeParams clamped the point count.
    MeasuredData = {p.start, p.stop, range_points, p.step, {}};
    // Declared inside the try, so the cursor is already restored when the catch handler drains the
    // link.
    CursorScope cursor;
    GraphM->SetMinXValue(p.start);
    GraphM->SetMaxXValue(p.stop);
    // The VNA path is taken only when the VNA head is enabled; VNA mode without it falls through
    // to the level path. MeasureVNA stops the VNA itself, which is why the return skips SweepOff.
    if (det_mode == mdVNA && VNA_Enabled) {
      GraphM->SetMinYValue(1);
      GraphM->SetMaxYValue(10);
      GraphM->SetMinYRValue(0);
      GraphM->SetMaxYRValue(50);
      GraphM->SetScaleXY(100);
      MeasureVNA(p);
      return;
    }
    GraphM->SetMinYValue(-40);
    GraphM->SetMaxYValue(5);
    GraphM->SetScaleXY(100);
    MeasureLevels(p, false);
    SweepOff();
  } catch (const AbortError&) {
    // Esc or Stop: the device may still be sending; read the rest, then switch it off.
    Link.Drain(kDrainQuietMs);
    if (det_mode == mdVNA && VNA_Enabled)
      VNAStop(Link);
    else
      SweepOff();
    // Rethrown so the caller sees the abort. Finally still saves the points drawn so far.
    throw;
  }
}

// Zeroes the output the sweep drove: the AF frequency on model 3 with the wide detector, otherwise
// the RF frequency. A VFO in fixed mode keeps running.
void TMainForm::SweepOff() {
  if (Dev.KivModel == 3 && det_mode == mdWide)
    KivSetAFFreq(Link, 0);
  else
    KivSetFreq(Link, 0);
  if (vfo_mode != vmFixed)
    KivSetVFO(Link, vmOff, 0);
}

// In Z mode this makes two passes over the same points. The first stores the level of each index,
// and the second, with Z measurement on, combines each reading with that level through CalcZ. With
// details set, points are appended into a track that already holds points, so updates are batched
// and the track is sorted by frequency at the end.
void TMainForm::MeasureLevels(const SweepParams& p, bool details) {
  SetKivMode();
  if (Dev.KivModel == 2) {
    // The attenuator and Z measurement are set before the first pass, so that pass reads plain
    // levels.
    KivSetAttenuator(Link, cbAtt->isChecked());
    KivSetZMeasure(Link, false);
  }
  const bool af = AfSweep();
  if (af) {
    KivSetAFFreq(Link, 0);
    KivSetAFFreq(Link, p.start);
  } else {
    KivSetFreq(Link, p.start);
  }
  const bool zmode = ZMode();
  TCurves& c = GraphM->Curves();
  // In Z mode the level track is the second to last and |Z| is the last, in AddGraph's order.
  TCurve* level = zmode ? c[c.Count() - 2] : c.Last();
  TCurve* zTrack = zmode ? c.Last() : nullptr;
  std::vector<double> levels(zmode ? size_t(p.count) : 0, 0.0);
  const TKivMode mode = det_mode;
  const bool swr = cbSWR->isChecked();
  // Reserves room for the existing points plus the new ones, because Details appends to a filled
  // track.
  level->Reserve(level->Count() + p.count);
  if (details)
    level->BeginUpdate();
  // The guard ends the batched update on every way out, the abort included, so the track is never
  // left inside BeginUpdate.
  struct EndUpdate {
    TCurve* t;
    bool on;
    ~EndUpdate() {
      if (on)
        t->EndUpdate();
    }
  } endUpdate{level, details};

  // The frequency comes from the point index, not from the device line: start 1,000,000, step
  // 290,000 and i = 3 give 1,870,000. levels keeps the unconverted value even when SWR is shown,
  // because CalcZ needs it.
  auto onLevel = [&](int i, const std::string& line) {
    const int32_t f = p.start + i * p.step;
    const double v = LevelOf(mode, f, KivParseReading(Dev, line), false);
    if (zmode)
      levels[size_t(i)] = v;
    level->AddPoint(f, swr ? ReturnLossToSWR(v) : v);
    PumpEvents();
  };
  CheckAbort();
  if (af)
    KivSweepAF(Link, p.step, p.count, onLevel);
  else
    KivSweepRF(Link, p.step, p.count, onLevel);

  // The second pass restarts at p.start with Z measurement on. The 50 ms wait is an event-pumping
  // pause, followed by an abort check.
  if (zmode) {
    KivSetFreq(Link, p.start);
    KivSetZMeasure(Link, true);
    try {
      WaitMs(50);
      CheckAbort();
      KivSweepRF(Link, p.step, p.count, [&](int i, const std::string& line) {
        const int32_t f = p.start + i * p.step;
        double value = 0;
        // A point whose conversion fails gets 0 rather than ending the sweep, so the |Z| track
        // still gets one point per index.
        try {
          const double d = CbData.Cvt(mode, f, KivParseReading(Dev, line), Dev);
          value = CbData.CalcZ(f, levels[size_t(i)], d, Dev);
        } catch (const std::exception&) {
          value = 0;
        }
        zTrack->AddPoint(f, value);
        PumpEvents();
      });
    } catch (...) {
      KivSetZMeasure(Link, false);
      throw;
    }
    KivSetZMeasure(Link, false);
  }
  if (details) {
    level->Sort();
    if (zTrack)
      zTrack->Sort();
  }
}

// The last three tracks are SWR, R and X, in the order AddGraph made them. Each raw reading is
// turned into an impedance by the current OSL calibration, and SWR is computed with the configured
// limit. VNAStop here covers only a normal end; on abort, Measure's handler stops the VNA.
void TMainForm::MeasureVNA(const SweepParams& p) {
  // One RX slot per point, indexed by i in the callback.
  MeasuredData.RX.assign(size_t(p.count), TRectComplex{});
  TCurves& c = GraphM->Curves();
  const int n = c.Count();
  TCurve* swrTrack = c[n - 3];
  TCurve* rTrack = c[n - 2];
  TCurve* xTrack = c[n - 1];
  std::vector<TVNAData> data;
  VNASetFreq(Link, p.start);
  VNASweep(
      Link, VnaState, p.step, p.count,
      [&](int i, const TVNAData& d) {
        const int32_t f = p.start + i * p.step;
        const TRectComplex z = CurrentCalibration.Cvt(f, d);
        swrTrack->AddPoint(f, CalcSWR(z, Impedance.MaxSWRLimit));
        rTrack->AddPoint(f, z.Re);
        xTrack->AddPoint(f, z.Im);
        MeasuredData.RX[size_t(i)] = z;
        PumpEvents();
      },
      data);
  VNAStop(Link);
}

// Refines the visible part of the graph. The range is the zoomed x range, rounded, and
// range_points new points are merged into the newest track, plus |Z| in Z mode. For example, x
// from 1,000,000.4 to 1,000,090.6 rounds to 1,000,000 and 1,000,091; a span of 91 is 100 or less,
// so nothing is measured. CommonPreparation runs before that check, so the VFO settings are sent
// even then.
void TMainForm::Details() {
  if (Busy() || RepeatRunning())
    return;
  if (det_mode == mdVNA)
    return;
  CheckRange();
  // Details adds points to the current track; without one there is nothing to refine.
  if (GraphM->Curves().Count() < (ZMode() ? 2 : 1))
    return;
  BusyScope busy(*this);
  // Declared after the busy guard, so AfterSweep runs while the form is still busy, on every way
  // out.
  struct Done {
    TMainForm& f;
    ~Done() { f.AfterSweep(); }
  } done{*this};
  CommonPreparation();
  const auto start = static_cast<int32_t>(text::RoundHalfEven(GraphM->scMinX));
  const auto stop = static_cast<int32_t>(text::RoundHalfEven(GraphM->scMaxX));
  if (int64_t(stop) - start <= 100)
    return;
  CursorScope cursor;
  try {
    MeasureLevels(MakeParams(start, stop, range_points), true);
  } catch (const AbortError&) {
    // On abort, the lines still arriving are read and the abort is rethrown; the tracks are not
    // saved here.
    Link.Drain(kDrainQuietMs);
    throw;
  }
}

// Deletes from the front, the oldest tracks, until the last one remains, or the last three in VNA
// mode. The deletes are grouped in one update.
void TMainForm::KeepLast() {
  if (Busy() || RepeatRunning())
    return;
  TCurves& c = GraphM->Curves();
  const int keep = det_mode == mdVNA ? 3 : 1;
  c.BeginUpdate();
  while (c.Count() > keep)
    c.Delete(0);
  c.EndUpdate();
  UpdateTracks();
}

// Run then finds too few curves and adds a fresh set.
void TMainForm::Clear() {
  if (Busy() || RepeatRunning())
    return;
  GraphM->Curves().Clear();
  GraphM->SetScaleXY(100);
  UpdateTracks();
}

// Ignored when no sweep holds the busy guard.
void TMainForm::AbortSweep() {
  if (!Busy())
    return;
  // The link ends a wait in progress; the flag also catches an abort that arrives between
  // two commands, when no wait is running.
  abortAsked_ = true;
  Link.Abort();
}

void TMainForm::CheckAbort() const {
  if (abortAsked_)
    throw AbortError();
}

// ---- Repeat mode ----------------------------------------------------------------------------

void TMainForm::StartRepeat() {
  if (Busy() || RepeatRunning())
    return;
  CheckRange();
  {
    // Busy only while the VFO settings go out; the thread runs without the busy guard.
    BusyScope busy(*this);
    CommonPreparation();
  }
  // Repeat sweeps do not measure Z, so the option is cleared and AddGraph adds only level tracks.
  cbZMeasure->setChecked(false);
  gbStat->hide();
  GraphM->Curves().Clear();
  GraphM->SetScaleXY(100);
  GraphM->SetMinXValue(range_start);
  GraphM->SetMaxXValue(range_stop);
  if (det_mode == mdVNA) {
    GraphM->SetMinYValue(1);
    GraphM->SetMaxYValue(10);
    GraphM->SetMinYRValue(0);
    GraphM->SetMaxYRValue(50);
  } else {
    GraphM->SetMinYValue(-40);
    GraphM->SetMaxYValue(5);
  }
  UpdateTracks();
  RepThread =
      std::make_unique<TRepThread>(*this, range_start, range_stop, range_points, track_limit);
  RepThread->SetPaused(btnPause->isChecked());
  // With a direct connection, SetPaused runs on the GUI thread when the button toggles; it only
  // writes an atomic flag.
  connect(
      btnPause, &QPushButton::toggled, RepThread.get(),
      [t = RepThread.get()](bool on) { t->SetPaused(on); }, Qt::DirectConnection);
  // Connected before start, so a loop that fails at once still reports its error.
  connect(RepThread.get(), &QThread::finished, this, [this] {
    // A loop that ended by itself ended with an error; the window keeps "Stop" until pressed.
    if (RepThread && !RepThread->StopRequested() && !RepThread->ErrorText().isEmpty() && OnError)
      OnError(RepThread->ErrorText());
  });
  btnStartStop->setText("Stop");
  UpdateControls();
  RepThread->start();
}

// Waits in an event loop instead of a plain wait(), because the worker's OnGui calls block until
// the GUI thread runs them. Blocking here could leave a queued call pending for ever. isFinished
// is checked again after connect, so a finish between the two checks does not leave the loop
// waiting. wait() then makes sure run has returned before the thread object is deleted.
void TMainForm::StopRepeat() {
  if (!RepThread)
    return;
  CursorScope cursor;
  RepThread->RequestStop();
  if (!RepThread->isFinished()) {
    // The worker hands track changes to this thread: keep running them while waiting.
    QEventLoop loop;
    connect(RepThread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    if (!RepThread->isFinished())
      loop.exec();
  }
  RepThread->wait();
  RepThread.reset();
  btnStartStop->setText("Start");
  UpdateControls();
  // Declared after the buttons are reset, so AfterSweep also runs when the port is gone and no off
  // commands are sent.
  struct Done {
    TMainForm& f;
    ~Done() { f.AfterSweep(); }
  } done{*this};
  if (!Link.IsConnected())
    return;
  BusyScope busy(*this);
  if (Dev.KivModel == 3 && det_mode == mdWide)
    KivSetAFFreq(Link, 0);
  else
    KivSetFreq(Link, 0);
  if (vfo_mode != vmFixed)
    KivSetVFO(Link, vmOff, 0);
  if (VNA_Enabled)
    VNAStop(Link);
}

// Colours are packed as red + 256*green + 65536*blue, with blue fixed at 255; older tracks
// (smaller k) get a larger v and so a paler colour. With L = 3, tracks 0, 1 and 2 get v = 191, 127
// and 63, and the new track 3 gets palette colour 0.
void TMainForm::FadeOldTracks(int newIndex) {
  TCurves& c = GraphM->Curves();
  const int L = newIndex;
  for (int k = 0; k < L && k < c.Count(); ++k) {
    const int v = (L - k) * 255 / (L + 1);
    c[k]->SetColor(v + 256 * v + 65536 * 255);
  }
  if (L < c.Count())
    c[L]->SetColor(PaletteColor(0));
}

namespace {
// Hue, luminance and saturation on the 0..240 scale of the colour dialogs.
struct Hls {
  double h, l, s;
};
// RGB to HLS from the same packing, with each channel as a fraction, and the result scaled to 240.
// Pure red (0xFF) gives mx 1, mn 0, l 0.5 and s 1, which is {0, 120, 240}.
Hls ToHls(TColor col) {
  const double r = (col & 0xFF) / 255.0, g = ((col >> 8) & 0xFF) / 255.0,
               b = ((col >> 16) & 0xFF) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double l = (mx + mn) / 2;
  double h = 0, s = 0;
  if (mx != mn) {
    const double d = mx - mn;
    s = l <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    if (mx == r)
      h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
      h = (b - r) / d + 2;
    else
      h = (r - g) / d + 4;
    h /= 6;
  }
  return {h * 240, l * 240, s * 240};
}
// t is wrapped into 0..1 once, then the piecewise ramp of the hue sector gives the channel value.
double HueToRgb(double p, double q, double t) {
  if (t < 0)
    t += 1;
  if (t > 1)
    t -= 1;
  if (t < 1.0 / 6)
    return p + (q - p) * 6 * t;
  if (t < 0.5)
    return q;
  if (t < 2.0 / 3)
    return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}
// The inverse of ToHls. Channels are rounded and clamped to 0..255, then packed red-low. {0, 120,
// 240} gives q 1 and p 0; red gets 1, green and blue 0, which is back to 0xFF.
TColor FromHls(Hls c) {
  const double h = c.h / 240, l = c.l / 240, s = c.s / 240;
  double r = l, g = l, b = l;
  if (s != 0) {
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    r = HueToRgb(p, q, h + 1.0 / 3);
    g = HueToRgb(p, q, h);
    b = HueToRgb(p, q, h - 1.0 / 3);
  }
  auto byte = [](double v) { return static_cast<int>(std::clamp(std::lround(v * 255), 0L, 255L)); };
  return byte(r) + 256 * byte(g) + 65536 * byte(b);
}
} // namespace

// Raises the luminance of every older track by 50 on each call. Repeated sweeps therefore make old
// tracks paler and paler. The newest set of three is given palette colours 0, 1 and 2.
void TMainForm::LightenOldVnaTracks(int newFirst) {
  TCurves& c = GraphM->Curves();
  for (int k = 0; k < newFirst && k < c.Count(); ++k) {
    Hls h = ToHls(c[k]->Color());
    h.l = std::min(h.l + 50, 255.0);
    c[k]->SetColor(FromHls(h));
  }
  for (int j = 0; j < 3 && newFirst + j < c.Count(); ++j)
    c[newFirst + j]->SetColor(PaletteColor(j));
}

// Deletes from the front, the oldest first. keep counts curves, not sweeps.
void TMainForm::TrimTracks(int keep) {
  TCurves& c = GraphM->Curves();
  while (c.Count() > keep)
    c.Delete(0);
  UpdateTracks();
}

} // namespace rf
