#pragma once
// TSweepEngine: the sweeper program's sweeps. Every sweep is a job of the session's runner:
// the engine prepares the tracks and the sweep's settings on the GUI thread, the job runs the
// command sequence of the core on the device's thread and hands its points to the graph in
// batches, and the job's completion finishes the tracks on the GUI thread again (sorting
// after Details, the default track file, the busy cursor). The repeat mode is a job the runner
// repeats; each round's track work (a new track, fading or lightening the old ones, trimming
// to the track limit) runs on the GUI thread before and after the round.
//
// The engine reads the window's few choices through TSweepChoices and never touches its
// widgets; the window follows the engine's signals.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "graph/trackcolors.h"
#include "graphm.h"
#include "jobrunner.h"
#include "session.h"

namespace rf::wavelark {

using rf::PaletteColor;

struct TSweepTargets;
struct THeldPoints;

// What the engine asks the window at the start of a sweep.
struct TSweepChoices {
  std::function<bool()> Swr;        // draw levels as SWR
  std::function<bool()> ZMeasure;   // add a |Z| pass (with a |Z| bridge only)
  std::function<bool()> Attenuator; // sweep with the 20 dB attenuator
  std::function<bool()> Paused;     // a repeat run starts paused
};

class TSweepEngine : public QObject {
  Q_OBJECT
public:
  TSweepEngine(TSession& session, TGraphM* graph, TSweepChoices choices,
               QObject* parent = nullptr);
  ~TSweepEngine() override;

  // The operations do nothing while the runner is busy or a repeat run is on (StartRepeat
  // also while a failed run waits for "Stop"); a bad range throws before anything changes.
  void Run();     // sweeps again into the newest track (adds one when there is none)
  void New();     // sweeps into a new track
  void Details(); // adds points of the graph's visible range to the newest track
  void KeepLast();
  void Clear();
  void AddGraph(); // a new track (with its |Z| or R and X tracks) in the next palette colour
  void StartRepeat();
  void StopRepeat(); // asks the repeat run to end; it ends after its round's abort path
  void AbortSweep(); // aborts a single sweep (a repeat run ends by StopRepeat)

  bool Idle() const { return !session_.Runner.Busy() && !RepeatActive(); }
  // A repeat run is on, or has failed and waits for "Stop".
  bool RepeatActive() const { return session_.Runner.Repeating() || repeatFailed_; }
  bool ZMode() const;

  // The track file: the range, then the graph's tracks and markers.
  void SaveTracks(const QString& fileName) const;

signals:
  void SweepStarting();             // a single sweep starts: the statistics go
  void RepeatStarting();            // a repeat run starts: it measures without |Z|
  void RepeatChanged(bool shown);   // the repeat run's "Stop" is shown (true) or "Start"
  void TracksChanged();             // tracks added, deleted or recoloured
  void SweepFinished();             // after every single sweep, Details or repeat run
  void Failed(const QString& text); // an error outside a job (the runner reports a job's)

private:
  bool Blocked() const { return session_.Runner.Busy() || session_.Runner.Repeating(); }
  void CheckRange() const;
  void Measure();
  TJob LevelJob(const TSweepTargets& t, std::shared_ptr<THeldPoints> held); // held: Details
  TJob VnaJob(const TSweepTargets& t, std::shared_ptr<std::vector<TRectComplex>> rx);
  TJob RepeatRound(int32_t f1, int32_t f2, int32_t nn);
  TJob RepeatVnaRound(int32_t f1, int32_t f2, int32_t nn);
  void RepeatEnded(const TJobResult& r);
  void FinishRepeat(); // "Start" again, then the outputs-off job
  void SetSweepScale(bool vna);
  void AddHeld(TCurve* track, const std::vector<TGraphPoint>& points); // then sorts
  void ShowBusyCursor();
  void SweepDone(); // restores the cursor; emits SweepFinished
  void LightenOldVnaTracks(int newFirst);
  void FadeOldTracks(int newIndex);
  void TrimTracks(int keep);

  TSession& session_;
  TGraphM* graph_;
  TSweepChoices choices_;
  bool cursorSet_ = false;    // the busy cursor of a sweep is shown
  int repeatKeep_ = 0;        // tracks a repeat run keeps
  bool repeatFailed_ = false; // a repeat run ended by an error: "Stop" is still shown
};

} // namespace rf::wavelark
