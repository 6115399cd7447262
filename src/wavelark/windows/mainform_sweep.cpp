// TMainForm: the sweep engine. Every sweep is a job of the session's runner: the window
// prepares the tracks and the sweep's settings here on the GUI thread, the job runs the
// command sequence of the core on the device's thread and hands its points to the graph in
// batches, and the job's completion finishes the tracks here again (sorting after Details,
// the default track file, the busy cursor). The repeat mode is a job the runner repeats;
// each round's track work runs here before the round starts.
#include "mainform.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QGroupBox>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/errors.h"
#include "kiv/kivsweep.h"
#include "text/numtext.h"
#include "tracksform.h"
#include "vna/vnasweep.h"

namespace rf::wavelark {

// The tracks one sweep writes and its plan (GUI-thread pointers; the job only hands them
// back to the graph, which drops points of a track deleted meanwhile).
struct TSweepTargets {
  TKivSweepPlan plan;
  TCurve* level = nullptr; // level, or SWR in VNA mode
  TCurve* z = nullptr;     // |Z| pass
  TCurve* r = nullptr;     // VNA mode: R and X
  TCurve* x = nullptr;
  bool swr = false; // draw levels as SWR
};

namespace {

// Points of one track gathered on the device's thread and handed to the graph in batches:
// about 50 a second, or all at the end when held.
class TPointBatch {
public:
  TPointBatch(TGraphM* graph, TCurve* track, bool held)
      : graph_(graph), track_(track), held_(held), last_(Clock::now()) {}
  ~TPointBatch() { Flush(); }
  TPointBatch(const TPointBatch&) = delete;
  TPointBatch& operator=(const TPointBatch&) = delete;

  void Add(double x, double y) {
    points_.push_back({x, y});
    if (!held_ && (points_.size() >= kMaxBatch || Clock::now() - last_ > kInterval))
      Flush();
  }
  void Flush() {
    last_ = Clock::now();
    if (points_.empty() || !track_)
      return;
    graph_->AddPointsQueued(track_, std::move(points_));
    points_.clear();
  }

private:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxBatch = 1024;
  static constexpr auto kInterval = std::chrono::milliseconds(20);
  TGraphM* graph_;
  TCurve* track_;
  bool held_;
  Clock::time_point last_;
  std::vector<TGraphPoint> points_;
};

// The VFO command of the common preparation, as a job of its own.
TJob PrepareJob(const TSession& s) {
  return [on = s.vfo_on, mode = s.vfo_mode, freq = s.vfo_freq](TJobContext& ctx) {
    KivPrepareOutputs(ctx.Link(), on, mode, freq);
  };
}

void RunLevelSweep(TJobContext& ctx, TGraphM* graph, const TSweepTargets& t, bool held,
                   const TKivDevice& dev, const TKivCaps& caps, const TCalibrationData& cal,
                   const TKivLevelSweep& sweep) {
  TPointBatch level(graph, t.level, held), z(graph, t.z, held);
  KivLevelSweep(
      ctx.Link(), ctx.Cancel(), dev, caps, cal, sweep, t.plan,
      [&](int, int32_t f, double v) { level.Add(f, t.swr ? ReturnLossToSWR(v) : v); },
      [&](int, int32_t f, double v) { z.Add(f, v); });
}

} // namespace

bool TMainForm::ZMode() const {
  return cbZMeasure->isChecked() && session_->Caps.ZBridge;
}

void TMainForm::CheckRange() const {
  if (session_->range_start >= session_->range_stop)
    throw Error("Invalid frequency range");
}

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
  if (session_->det_mode == mdVNA) {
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

void TMainForm::Run() {
  if (Busy() || RepeatRunning())
    return;
  CheckRange();
  TCurves& c = GraphM->Curves();
  const int keep = session_->det_mode == mdVNA ? 3 : ZMode() ? 2 : 1;
  if (c.Count() >= keep)
    for (int i = c.Count() - keep; i < c.Count(); ++i)
      c[i]->ClearPoints();
  else
    AddGraph();
  Measure();
}

void TMainForm::New() {
  if (Busy() || RepeatRunning())
    return;
  CheckRange();
  AddGraph();
  Measure();
}

TJob TMainForm::LevelJob(const TSweepTargets& t, bool details) {
  const TSession& s = *session_;
  TKivLevelSweep sweep;
  sweep.Mode = s.det_mode;
  sweep.DetFreqHz = s.det_freq;
  sweep.AF = s.AfSweep();
  sweep.Attenuator = cbAtt->isChecked();
  sweep.ZPass = t.z != nullptr;
  // Single sweeps read the RF wide detector in dBm (its voltmeter reference).
  sweep.AbsoluteWide = !s.WideSrcSin;
  // Details leaves the generator at its last frequency and the VFO as set.
  sweep.SwitchOff = !details;
  sweep.VFOMode = s.vfo_mode;
  return [prepare = PrepareJob(s), graph = GraphM, t, details, sweep, dev = s.Dev,
          caps = s.Caps, cal = s.CbData](TJobContext& ctx) {
    prepare(ctx);
    RunLevelSweep(ctx, graph, t, details, dev, caps, cal, sweep);
  };
}

TJob TMainForm::VnaJob(const TSweepTargets& t, std::shared_ptr<std::vector<TRectComplex>> rx) {
  const TSession& s = *session_;
  return [prepare = PrepareJob(s), graph = GraphM, t, rx, state = s.VnaState,
          cal = s.CurrentCalibration, maxSwr = s.Impedance.MaxSWRLimit](TJobContext& ctx) {
    prepare(ctx);
    TPointBatch swr(graph, t.level, false), r(graph, t.r, false), x(graph, t.x, false);
    const TVNASweepPlan plan{t.plan.StartHz, t.plan.StepHz, t.plan.Count};
    VNAImpedanceSweep(ctx.Link(), ctx.Cancel(), state, cal, plan,
                      [&](int i, int32_t f, const TRectComplex& z) {
                        swr.Add(f, CalcSWR(z, maxSwr));
                        r.Add(f, z.Re);
                        x.Add(f, z.Im);
                        (*rx)[size_t(i)] = z;
                      });
  };
}

void TMainForm::Measure() {
  TSession& s = *session_;
  gbStat->hide();
  TSweepTargets t;
  t.plan = KivSweepPlan(s.range_start, s.range_stop, s.range_points);
  s.MeasuredData = {};
  s.MeasuredData.range_start = t.plan.StartHz;
  s.MeasuredData.range_stop = s.range_stop;
  s.MeasuredData.range_points = s.range_points;
  s.MeasuredData.step = t.plan.StepHz;
  GraphM->SetMinXValue(t.plan.StartHz);
  GraphM->SetMaxXValue(s.range_stop);
  TCurves& c = GraphM->Curves();
  const int n = c.Count();
  auto rx = std::make_shared<std::vector<TRectComplex>>();
  TJob job;
  if (s.VnaMode()) {
    GraphM->SetMinYValue(1);
    GraphM->SetMaxYValue(10);
    GraphM->SetMinYRValue(0);
    GraphM->SetMaxYRValue(50);
    t.level = c[n - 3];
    t.r = c[n - 2];
    t.x = c[n - 1];
    rx->assign(size_t(t.plan.Count), TRectComplex{});
    job = VnaJob(t, rx);
  } else {
    GraphM->SetMinYValue(-40);
    GraphM->SetMaxYValue(5);
    const bool zmode = ZMode();
    t.level = zmode ? c[n - 2] : c[n - 1];
    t.z = zmode ? c[n - 1] : nullptr;
    t.swr = cbSWR->isChecked();
    t.level->Reserve(t.level->Count() + t.plan.Count);
    job = LevelJob(t, false);
  }
  GraphM->SetScaleXY(100);
  ShowBusyCursor();
  s.Runner.Start(
      "Sweep", std::move(job),
      [this, rx](const TJobResult&) {
        session_->MeasuredData.data = std::move(*rx);
        // The points measured so far are kept, also when the sweep failed.
        Guard([this] { SaveTracks(session_->DefaultTrackSaveFile); });
        SweepDone();
      },
      this);
}

void TMainForm::Details() {
  if (Busy() || RepeatRunning())
    return;
  TSession& s = *session_;
  if (s.det_mode == mdVNA)
    return;
  CheckRange();
  // Details adds points to the current track; without one there is nothing to refine.
  const TCurves& c = GraphM->Curves();
  if (c.Count() < (ZMode() ? 2 : 1))
    return;
  const auto start = static_cast<int32_t>(text::RoundHalfEven(GraphM->scMinX));
  const auto stop = static_cast<int32_t>(text::RoundHalfEven(GraphM->scMaxX));
  if (int64_t(stop) - start <= 100) {
    s.Runner.Start("Details", PrepareJob(s), [this](const TJobResult&) { SweepDone(); }, this);
    return;
  }
  TSweepTargets t;
  t.plan = KivSweepPlan(start, stop, s.range_points);
  const bool zmode = ZMode();
  t.level = zmode ? c[c.Count() - 2] : c.Last();
  t.z = zmode ? c.Last() : nullptr;
  t.swr = cbSWR->isChecked();
  ShowBusyCursor();
  s.Runner.Start(
      "Details", LevelJob(t, true),
      [this, t](const TJobResult&) {
        // The new points fall between the old ones.
        for (TCurve* track : {t.level, t.z})
          if (track && GraphM->Curves().IndexOf(track) >= 0)
            track->Sort();
        SweepDone();
      },
      this);
}

void TMainForm::ShowBusyCursor() {
  if (!cursorSet_)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  cursorSet_ = true;
}

void TMainForm::SweepDone() {
  if (cursorSet_)
    QApplication::restoreOverrideCursor();
  cursorSet_ = false;
  emit SweepFinished();
}

void TMainForm::KeepLast() {
  if (Busy() || RepeatRunning())
    return;
  TCurves& c = GraphM->Curves();
  const int keep = session_->det_mode == mdVNA ? 3 : 1;
  c.BeginUpdate();
  while (c.Count() > keep)
    c.Delete(0);
  c.EndUpdate();
  UpdateTracks();
}

void TMainForm::Clear() {
  if (Busy() || RepeatRunning())
    return;
  GraphM->Curves().Clear();
  GraphM->SetScaleXY(100);
  UpdateTracks();
}

void TMainForm::AbortSweep() {
  // Esc and "Stop" end a single sweep; the repeat mode ends by its own button.
  if (!RepeatRunning())
    session_->Runner.Abort();
}

// ---- Repeat mode ----------------------------------------------------------------------------

void TMainForm::StartRepeat() {
  if (Busy() || RepeatRunning() || repeatFailed_)
    return;
  CheckRange();
  TSession& s = *session_;
  s.Runner.Start("Prepare", PrepareJob(s));
  cbZMeasure->setChecked(false);
  gbStat->hide();
  GraphM->Curves().Clear();
  GraphM->SetScaleXY(100);
  GraphM->SetMinXValue(s.range_start);
  GraphM->SetMaxXValue(s.range_stop);
  if (s.det_mode == mdVNA) {
    GraphM->SetMinYValue(1);
    GraphM->SetMaxYValue(10);
    GraphM->SetMinYRValue(0);
    GraphM->SetMaxYRValue(50);
  } else {
    GraphM->SetMinYValue(-40);
    GraphM->SetMaxYValue(5);
  }
  UpdateTracks();
  const int32_t f1 = s.range_start, f2 = s.range_stop, nn = s.range_points;
  const int32_t tracks = s.VnaMode() ? std::min(s.track_limit, 4) : s.track_limit;
  repeatKeep_ = s.VnaMode() ? 3 * tracks : tracks;
  s.Runner.SetPaused(btnPause->isChecked());
  s.Runner.StartRepeat(
      "Repeat", [this, f1, f2, nn] { return RepeatRound(f1, f2, nn); },
      [this](const TJobResult& r) { RepeatEnded(r); }, this);
  btnStartStop->setText("Stop");
  UpdateControls();
}

void TMainForm::StopRepeat() {
  if (RepeatRunning()) {
    // The round in progress is aborted: it reads out its lines; RepeatEnded follows.
    session_->Runner.StopRepeat();
  } else if (repeatFailed_) {
    repeatFailed_ = false;
    FinishRepeat();
  }
}

void TMainForm::RepeatEnded(const TJobResult& r) {
  TrimTracks(repeatKeep_);
  if (!r.ok && !r.aborted) {
    // The runner has shown the error; the window keeps "Stop" until it is pressed.
    repeatFailed_ = true;
    UpdateControls();
    return;
  }
  FinishRepeat();
}

void TMainForm::FinishRepeat() {
  btnStartStop->setText("Start");
  UpdateControls();
  if (!session_->Link.IsConnected()) {
    SweepDone();
    return;
  }
  session_->Runner.Start(
      "Outputs off", session_->OutputsOffJob(), [this](const TJobResult&) { SweepDone(); },
      this);
}

// One round of the repeat mode, prepared here and swept by the returned job.
TJob TMainForm::RepeatRound(int32_t f1, int32_t f2, int32_t nn) {
  TSession& s = *session_;
  TCurves& c = GraphM->Curves();
  TSweepTargets t;
  // Trimming is posted by the job after its last point, so it follows those points.
  auto trim = [this, keep = repeatKeep_] { TrimTracks(keep); };
  if (s.VnaMode()) {
    const auto step = static_cast<int32_t>(text::RoundHalfEven(double(f2 - f1) / nn));
    t.plan = {f1, step, nn};
    s.MeasuredData = {};
    s.MeasuredData.range_start = f1;
    s.MeasuredData.range_stop = f2;
    s.MeasuredData.range_points = nn;
    s.MeasuredData.step = step;
    s.MeasuredData.data.assign(size_t(nn), TRectComplex{});
    AddGraph();
    const int n = c.Count();
    LightenOldVnaTracks(n - 3);
    t.level = c[n - 3];
    t.r = c[n - 2];
    t.x = c[n - 1];
    auto rx = std::make_shared<std::vector<TRectComplex>>(size_t(nn));
    TJob sweep = VnaJob(t, rx);
    return [this, sweep, rx, trim](TJobContext& ctx) {
      struct Post {
        TMainForm* form;
        std::function<void()> fn;
        ~Post() { QMetaObject::invokeMethod(form, fn, Qt::QueuedConnection); }
      } post{this, [this, rx, trim] {
               session_->MeasuredData.data = *rx;
               trim();
             }};
      sweep(ctx);
    };
  }
  AddGraph();
  const auto start =
      std::max<int32_t>(static_cast<int32_t>(text::RoundHalfEven(GraphM->scMinX)), f1);
  const auto stop =
      std::min<int32_t>(static_cast<int32_t>(text::RoundHalfEven(GraphM->scMaxX)), f2);
  FadeOldTracks(c.Count() - 1);
  t.plan = KivRepeatPlan(start, stop, nn);
  t.level = c.Last();
  t.swr = cbSWR->isChecked();
  TKivLevelSweep sweep;
  sweep.Mode = s.det_mode;
  sweep.DetFreqHz = s.det_freq;
  sweep.Attenuator = cbAtt->isChecked();
  return [this, graph = GraphM, t, sweep, dev = s.Dev, caps = s.Caps, cal = s.CbData,
          trim](TJobContext& ctx) {
    RunLevelSweep(ctx, graph, t, false, dev, caps, cal, sweep);
    QMetaObject::invokeMethod(this, trim, Qt::QueuedConnection);
  };
}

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

void TMainForm::TrimTracks(int keep) {
  TCurves& c = GraphM->Curves();
  while (c.Count() > keep)
    c.Delete(0);
  UpdateTracks();
}

} // namespace rf::wavelark
