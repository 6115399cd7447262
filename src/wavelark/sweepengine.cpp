#include "sweepengine.h"

#include <QApplication>

#include <algorithm>
#include <chrono>

#include "base/errors.h"
#include "kiv/kivsweep.h"
#include "text/numtext.h"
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

// The points of a Details sweep, added to the tracks by its completion.
struct THeldPoints {
  std::vector<TGraphPoint> level, z;
};

namespace {

// Points of one track gathered on the device's thread and handed to the graph in batches of
// about 50 a second. Held points go to `held` instead, for the job's completion to add on the
// GUI thread: Details sorts its track after the last point, and a completion may run before
// batches the job handed to the graph.
class TPointBatch {
public:
  TPointBatch(TGraphM* graph, TCurve* track, std::vector<TGraphPoint>* held = nullptr)
      : graph_(graph), track_(track), held_(held), last_(Clock::now()) {}
  ~TPointBatch() { Flush(); }
  TPointBatch(const TPointBatch&) = delete;
  TPointBatch& operator=(const TPointBatch&) = delete;

  void Add(double x, double y) {
    if (held_) {
      held_->push_back({x, y});
      return;
    }
    points_.push_back({x, y});
    if (points_.size() >= kMaxBatch || Clock::now() - last_ > kInterval)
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
  std::vector<TGraphPoint>* held_;
  Clock::time_point last_;
  std::vector<TGraphPoint> points_;
};

// The VFO command of the common preparation, as a job of its own.
TJob PrepareJob(const TSession& s) {
  return [on = s.vfo_on, mode = s.vfo_mode, freq = s.vfo_freq](TJobContext& ctx) {
    KivPrepareOutputs(ctx.Link(), on, mode, freq);
  };
}

void RunLevelSweep(TJobContext& ctx, TGraphM* graph, const TSweepTargets& t, THeldPoints* held,
                   const TKivDevice& dev, const TKivCaps& caps, const TCalibrationData& cal,
                   const TKivLevelSweep& sweep) {
  TPointBatch level(graph, t.level, held ? &held->level : nullptr);
  TPointBatch z(graph, t.z, held ? &held->z : nullptr);
  KivLevelSweep(
      ctx.Link(), ctx.Cancel(), dev, caps, cal, sweep, t.plan,
      [&](int, int32_t f, double v) { level.Add(f, t.swr ? ReturnLossToSWR(v) : v); },
      [&](int, int32_t f, double v) { z.Add(f, v); });
}

int32_t Rounded(double v) {
  return static_cast<int32_t>(text::RoundHalfEven(v));
}

} // namespace

TSweepEngine::TSweepEngine(TSession& session, TGraphM* graph, TSweepChoices choices,
                           QObject* parent)
    : QObject(parent), session_(session), graph_(graph), choices_(std::move(choices)) {}

TSweepEngine::~TSweepEngine() {
  if (cursorSet_)
    QApplication::restoreOverrideCursor();
}

bool TSweepEngine::ZMode() const {
  return choices_.ZMeasure() && session_.Caps.ZBridge;
}

void TSweepEngine::CheckRange() const {
  if (session_.range_start >= session_.range_stop)
    throw Error("Invalid frequency range");
}

void TSweepEngine::AddGraph() {
  TCurves& c = graph_->Curves();
  auto add = [&](TAxis axis, const char* suffix) {
    TCurve* t = c.Add();
    const int index = c.Count() - 1;
    t->SetCaption("Track " + std::to_string(index) + suffix);
    t->SetThickLine(3);
    t->SetColor(PaletteColor(index));
    t->SetAxis(axis);
  };
  add(axLeft, "");
  if (session_.det_mode == mdVNA) {
    add(axRight, " R");
    add(axRight, " X");
  } else if (ZMode()) {
    add(axRight, " |Z|");
  }
  emit TracksChanged();
}

void TSweepEngine::Run() {
  if (Blocked())
    return;
  CheckRange();
  TCurves& c = graph_->Curves();
  const int keep = session_.det_mode == mdVNA ? 3 : ZMode() ? 2 : 1;
  if (c.Count() >= keep)
    for (int i = c.Count() - keep; i < c.Count(); ++i)
      c[i]->ClearPoints();
  else
    AddGraph();
  Measure();
}

void TSweepEngine::New() {
  if (Blocked())
    return;
  CheckRange();
  AddGraph();
  Measure();
}

TJob TSweepEngine::LevelJob(const TSweepTargets& t, std::shared_ptr<THeldPoints> held) {
  const bool details = held != nullptr;
  const TSession& s = session_;
  TKivLevelSweep sweep;
  sweep.Mode = s.det_mode;
  sweep.DetFreqHz = s.det_freq;
  sweep.AF = s.AfSweep();
  sweep.Attenuator = choices_.Attenuator();
  sweep.ZPass = t.z != nullptr;
  // Single sweeps read the RF wide detector in dBm (its voltmeter reference).
  sweep.AbsoluteWide = !s.WideSrcSin;
  // Details leaves the generator at its last frequency and the VFO as set.
  sweep.SwitchOff = !details;
  sweep.VFOMode = s.vfo_mode;
  return [prepare = PrepareJob(s), graph = graph_, t, held, sweep, dev = s.Dev,
          caps = s.Caps, cal = s.CbData](TJobContext& ctx) {
    prepare(ctx);
    RunLevelSweep(ctx, graph, t, held.get(), dev, caps, cal, sweep);
  };
}

TJob TSweepEngine::VnaJob(const TSweepTargets& t,
                          std::shared_ptr<std::vector<TRectComplex>> rx) {
  const TSession& s = session_;
  return [prepare = PrepareJob(s), graph = graph_, t, rx, state = s.VnaState,
          cal = s.CurrentCalibration, maxSwr = s.Impedance.MaxSWRLimit](TJobContext& ctx) {
    prepare(ctx);
    TPointBatch swr(graph, t.level), r(graph, t.r), x(graph, t.x);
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

// The Y scales a sweep starts with: SWR 1..10 and R, X 0..50 ohm, or levels -40..5 dB.
void TSweepEngine::SetSweepScale(bool vna) {
  if (vna) {
    graph_->SetMinYValue(1);
    graph_->SetMaxYValue(10);
    graph_->SetMinYRValue(0);
    graph_->SetMaxYRValue(50);
  } else {
    graph_->SetMinYValue(-40);
    graph_->SetMaxYValue(5);
  }
}

void TSweepEngine::Measure() {
  TSession& s = session_;
  emit SweepStarting();
  TSweepTargets t;
  t.plan = KivSweepPlan(s.range_start, s.range_stop, s.range_points);
  s.MeasuredData = {};
  s.MeasuredData.range_start = t.plan.StartHz;
  s.MeasuredData.range_stop = s.range_stop;
  s.MeasuredData.range_points = s.range_points;
  s.MeasuredData.step = t.plan.StepHz;
  graph_->SetMinXValue(t.plan.StartHz);
  graph_->SetMaxXValue(s.range_stop);
  TCurves& c = graph_->Curves();
  const int n = c.Count();
  auto rx = std::make_shared<std::vector<TRectComplex>>();
  TJob job;
  SetSweepScale(s.VnaMode());
  if (s.VnaMode()) {
    t.level = c[n - 3];
    t.r = c[n - 2];
    t.x = c[n - 1];
    rx->assign(size_t(t.plan.Count), TRectComplex{});
    job = VnaJob(t, rx);
  } else {
    const bool zmode = ZMode();
    t.level = zmode ? c[n - 2] : c[n - 1];
    t.z = zmode ? c[n - 1] : nullptr;
    t.swr = choices_.Swr();
    t.level->Reserve(t.level->Count() + t.plan.Count);
    job = LevelJob(t, nullptr);
  }
  graph_->SetScaleXY(100);
  ShowBusyCursor();
  s.Runner.Start(
      "Sweep", std::move(job),
      [this, rx](const TJobResult&) {
        session_.MeasuredData.data = std::move(*rx);
        // The points measured so far are kept, also when the sweep failed.
        try {
          SaveTracks(session_.DefaultTrackSaveFile);
        } catch (const std::exception& e) {
          emit Failed(QString::fromStdString(e.what()));
        }
        SweepDone();
      },
      this);
}

void TSweepEngine::Details() {
  if (Blocked())
    return;
  TSession& s = session_;
  if (s.det_mode == mdVNA)
    return;
  CheckRange();
  // Details adds points to the current track; without one there is nothing to refine.
  const TCurves& c = graph_->Curves();
  if (c.Count() < (ZMode() ? 2 : 1))
    return;
  const int32_t start = Rounded(graph_->scMinX);
  const int32_t stop = Rounded(graph_->scMaxX);
  if (int64_t(stop) - start <= 100) {
    s.Runner.Start("Details", PrepareJob(s), [this](const TJobResult&) { SweepDone(); }, this);
    return;
  }
  TSweepTargets t;
  t.plan = KivSweepPlan(start, stop, s.range_points);
  const bool zmode = ZMode();
  t.level = zmode ? c[c.Count() - 2] : c.Last();
  t.z = zmode ? c.Last() : nullptr;
  t.swr = choices_.Swr();
  ShowBusyCursor();
  auto held = std::make_shared<THeldPoints>();
  s.Runner.Start(
      "Details", LevelJob(t, held),
      [this, t, held](const TJobResult&) {
        // The points measured are kept, also when the sweep failed; they fall between the
        // old ones.
        AddHeld(t.level, held->level);
        AddHeld(t.z, held->z);
        SweepDone();
      },
      this);
}

void TSweepEngine::AddHeld(TCurve* track, const std::vector<TGraphPoint>& points) {
  if (!track || graph_->Curves().IndexOf(track) < 0)
    return;
  track->AddPoints(points);
  track->Sort();
}

void TSweepEngine::ShowBusyCursor() {
  if (!cursorSet_)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  cursorSet_ = true;
}

void TSweepEngine::SweepDone() {
  if (cursorSet_)
    QApplication::restoreOverrideCursor();
  cursorSet_ = false;
  emit SweepFinished();
}

void TSweepEngine::KeepLast() {
  if (Blocked())
    return;
  TCurves& c = graph_->Curves();
  const int keep = session_.det_mode == mdVNA ? 3 : 1;
  c.BeginUpdate();
  while (c.Count() > keep)
    c.Delete(0);
  c.EndUpdate();
  emit TracksChanged();
}

void TSweepEngine::Clear() {
  if (Blocked())
    return;
  graph_->Curves().Clear();
  graph_->SetScaleXY(100);
  emit TracksChanged();
}

void TSweepEngine::AbortSweep() {
  if (!session_.Runner.Repeating())
    session_.Runner.Abort();
}

void TSweepEngine::SaveTracks(const QString& fileName) const {
  std::vector<std::string> lines{"Start=" + text::IntToStr(session_.range_start),
                                 "Stop=" + text::IntToStr(session_.range_stop),
                                 "Points=" + text::IntToStr(session_.range_points)};
  graph_->SaveToStrings(lines);
  text::WriteTextLines(fileName.toStdString(), lines);
}

// ---- Repeat mode ----------------------------------------------------------------------------

void TSweepEngine::StartRepeat() {
  if (Blocked() || repeatFailed_)
    return;
  CheckRange();
  TSession& s = session_;
  s.Runner.Start("Prepare", PrepareJob(s));
  emit RepeatStarting();
  graph_->Curves().Clear();
  graph_->SetScaleXY(100);
  graph_->SetMinXValue(s.range_start);
  graph_->SetMaxXValue(s.range_stop);
  SetSweepScale(s.det_mode == mdVNA);
  emit TracksChanged();
  const int32_t f1 = s.range_start, f2 = s.range_stop, nn = s.range_points;
  const int32_t tracks = s.VnaMode() ? std::min(s.track_limit, 4) : s.track_limit;
  repeatKeep_ = s.VnaMode() ? 3 * tracks : tracks;
  s.Runner.SetPaused(choices_.Paused());
  s.Runner.StartRepeat(
      "Repeat", [this, f1, f2, nn] { return RepeatRound(f1, f2, nn); },
      [this](const TJobResult& r) { RepeatEnded(r); }, this);
  emit RepeatChanged(true);
}

void TSweepEngine::StopRepeat() {
  if (session_.Runner.Repeating()) {
    // The round in progress is aborted: it reads out its lines; RepeatEnded follows.
    session_.Runner.StopRepeat();
  } else if (repeatFailed_) {
    repeatFailed_ = false;
    FinishRepeat();
  }
}

void TSweepEngine::RepeatEnded(const TJobResult& r) {
  TrimTracks(repeatKeep_);
  if (!r.ok && !r.aborted) {
    // The runner has shown the error; "Stop" stays until it is pressed.
    repeatFailed_ = true;
    emit RepeatChanged(true);
    return;
  }
  FinishRepeat();
}

void TSweepEngine::FinishRepeat() {
  emit RepeatChanged(false);
  if (!session_.Link.IsConnected()) {
    SweepDone();
    return;
  }
  session_.Runner.Start(
      "Outputs off", session_.OutputsOffJob(), [this](const TJobResult&) { SweepDone(); },
      this);
}

// One level round of the repeat mode, prepared here and swept by the returned job: a new
// track over the visible part of the range, the older ones faded.
TJob TSweepEngine::RepeatRound(int32_t f1, int32_t f2, int32_t nn) {
  if (session_.VnaMode())
    return RepeatVnaRound(f1, f2, nn);
  TSession& s = session_;
  TCurves& c = graph_->Curves();
  AddGraph();
  const int32_t start = std::max<int32_t>(Rounded(graph_->scMinX), f1);
  const int32_t stop = std::min<int32_t>(Rounded(graph_->scMaxX), f2);
  FadeOldTracks(c.Count() - 1);
  TSweepTargets t;
  t.plan = KivRepeatPlan(start, stop, nn);
  t.level = c.Last();
  t.swr = choices_.Swr();
  TKivLevelSweep sweep;
  sweep.Mode = s.det_mode;
  sweep.DetFreqHz = s.det_freq;
  sweep.Attenuator = choices_.Attenuator();
  // Trimming is posted by the job after its last point, so it follows those points.
  return [this, graph = graph_, t, sweep, dev = s.Dev, caps = s.Caps, cal = s.CbData,
          keep = repeatKeep_](TJobContext& ctx) {
    RunLevelSweep(ctx, graph, t, nullptr, dev, caps, cal, sweep);
    QMetaObject::invokeMethod(this, [this, keep] { TrimTracks(keep); }, Qt::QueuedConnection);
  };
}

// One VNA round: new SWR, R and X tracks over the whole range, the older ones lightened; the
// round's impedances become the measured data.
TJob TSweepEngine::RepeatVnaRound(int32_t f1, int32_t f2, int32_t nn) {
  TSession& s = session_;
  TCurves& c = graph_->Curves();
  const int32_t step = Rounded(double(f2 - f1) / nn);
  TSweepTargets t;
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
  return [this, sweep, rx, keep = repeatKeep_](TJobContext& ctx) {
    // Posted also when the sweep throws, so an aborted round keeps its points and the limit.
    struct Post {
      TSweepEngine* engine;
      std::function<void()> fn;
      ~Post() { QMetaObject::invokeMethod(engine, fn, Qt::QueuedConnection); }
    } post{this, [this, rx, keep] {
             session_.MeasuredData.data = *rx;
             TrimTracks(keep);
           }};
    sweep(ctx);
  };
}

void TSweepEngine::FadeOldTracks(int newIndex) {
  TCurves& c = graph_->Curves();
  for (int k = 0; k < newIndex && k < c.Count(); ++k)
    c[k]->SetColor(FadedTrackColor(k, newIndex));
  if (newIndex < c.Count())
    c[newIndex]->SetColor(PaletteColor(0));
}

void TSweepEngine::LightenOldVnaTracks(int newFirst) {
  TCurves& c = graph_->Curves();
  for (int k = 0; k < newFirst && k < c.Count(); ++k)
    c[k]->SetColor(LightenedColor(c[k]->Color()));
  for (int j = 0; j < 3 && newFirst + j < c.Count(); ++j)
    c[newFirst + j]->SetColor(PaletteColor(j));
}

void TSweepEngine::TrimTracks(int keep) {
  TCurves& c = graph_->Curves();
  while (c.Count() > keep)
    c.Delete(0);
  emit TracksChanged();
}

} // namespace rf::wavelark
