// TRepThread: the repeat sweep loop.
#include "repthread.h"

#include <QCheckBox>
#include <QMetaObject>

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "kiv/kivproto.h"
#include "mainform.h"
#include "text/numtext.h"
#include "vna/vnaproto.h"
#include "vna/vnautils.h"

namespace rf {

// The range, point count and track limit are copied when the thread is made, so settings edited
// during the run do not change it.
TRepThread::TRepThread(TMainForm& form, int32_t f1_, int32_t f2_, int32_t nn_, int32_t tracks_)
    : f1(f1_), f2(f2_), nn(nn_), tracks(tracks_), form_(form) {}

// With a blocking queued call, fn runs on the form's thread while the worker waits. Locals
// captured by reference therefore stay valid, and what fn writes is visible afterwards. It must
// not be called from the GUI thread.
template <class F> void TRepThread::OnGui(F&& fn) {
  QMetaObject::invokeMethod(&form_, std::forward<F>(fn), Qt::BlockingQueuedConnection);
}

// The mode is read once, so a mode change during the run has no effect on it. VNA runs keep at
// most 4 sweeps. While paused, the loop polls every 100 ms. Any std::exception ends the loop, and
// its text is kept for the finished handler.
void TRepThread::run() {
  const TKivMode mode = form_.det_mode;
  const bool vna = mode == mdVNA && form_.VNA_Enabled;
  if (vna)
    tracks = std::min(tracks, 4);
  try {
    while (!stop_) {
      if (paused_) {
        msleep(100);
        continue;
      }
      if (vna)
        SweepVNA();
      else
        SweepLevels(mode);
      ++sweeps_;
    }
  } catch (const std::exception& e) {
    error_ = QString::fromStdString(e.what());
  }
}

void TRepThread::SweepLevels(TKivMode mode) {
  SerialLink& link = form_.Link;
  form_.SetKivModeOn(link, mode);
  TCurve* track = nullptr;
  int32_t start = f1, stop = f2;
  bool swr = false, att = false;
  OnGui([&] {
    form_.AddGraph();
    TGraphM& g = *form_.GraphM;
    // The sweep range is the visible x range clipped to f1..f2, so zooming in narrows the sweeps
    // that follow.
    start = std::max<int32_t>(static_cast<int32_t>(text::RoundHalfEven(g.scMinX)), f1);
    stop = std::min<int32_t>(static_cast<int32_t>(text::RoundHalfEven(g.scMaxX)), f2);
    const int newIndex = g.Curves().Count() - 1;
    form_.FadeOldTracks(newIndex);
    track = g.Curves().Last();
    swr = form_.cbSWR->isChecked();
    att = form_.cbAtt->isChecked();
  });
  // Recomputed for every sweep from the clipped span and nn, giving nn+1 points from start.
  const int32_t step = static_cast<int32_t>(text::RoundHalfEven(double(stop - start) / nn));
  if (form_.Dev.KivModel == 2) {
    KivSetAttenuator(link, att);
    KivSetZMeasure(link, false);
  }
  KivSetFreq(link, start);
  TGraphM* graph = form_.GraphM;
  KivSweepRF(link, step, nn + 1, [&](int i, const std::string& line) {
    if (stop_)
      return; // draining: the lines of this sweep are read but not drawn
    const int32_t f = start + i * step;
    const double level = form_.CbData.Cvt(mode, f, KivParseReading(form_.Dev, line), form_.Dev);
    // The track pointer was taken on the GUI thread; the point itself is handed to the graph's
    // queued path.
    graph->AddPointQueued(track, f, swr ? ReturnLossToSWR(level) : level);
  });
  OnGui([&] { form_.TrimTracks(tracks); });
}

void TRepThread::SweepVNA() {
  SerialLink& link = form_.Link;
  // VNA sweeps always cover f1..f2, whatever the zoom.
  const int32_t step = static_cast<int32_t>(text::RoundHalfEven(double(f2 - f1) / nn));
  TCurve *swrTrack = nullptr, *rTrack = nullptr, *xTrack = nullptr;
  OnGui([&] {
    // MeasuredData is reset to nn empty results; rx is filled on the worker and copied in at the
    // end of the sweep.
    form_.MeasuredData = {f1, f2, nn, step, std::vector<TRectComplex>(size_t(nn))};
    form_.AddGraph();
    TCurves& c = form_.GraphM->Curves();
    const int n = c.Count();
    form_.LightenOldVnaTracks(n - 3);
    swrTrack = c[n - 3];
    rTrack = c[n - 2];
    xTrack = c[n - 1];
  });
  TGraphM* graph = form_.GraphM;
  const TVNACalibrationData& cal = form_.CurrentCalibration;
  const double maxSwr = form_.Impedance.MaxSWRLimit;
  std::vector<TRectComplex> rx(static_cast<size_t>(nn));
  std::vector<TVNAData> data;
  VNASetFreq(link, f1);
  VNASweep(
      link, form_.VnaState, step, nn,
      [&](int i, const TVNAData& d) {
        if (stop_)
          return;
        const int32_t f = f1 + i * step;
        const TRectComplex z = cal.Cvt(f, d);
        graph->AddPointQueued(swrTrack, f, CalcSWR(z, maxSwr));
        graph->AddPointQueued(rTrack, f, z.Re);
        graph->AddPointQueued(xTrack, f, z.Im);
        rx[size_t(i)] = z;
      },
      data);
  OnGui([&] {
    form_.MeasuredData.RX = rx;
    // Three tracks per sweep, so the limit is 3*tracks curves.
    form_.TrimTracks(3 * tracks);
  });
}

} // namespace rf
