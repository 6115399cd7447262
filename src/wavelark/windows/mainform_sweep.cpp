// TMainForm: the window's side of the sweeps. The sweep engine runs them; the window hands it
// its choices, forwards its buttons and follows its signals (statistics, the repeat button,
// the track list, the finished sweep).
#include "mainform.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include "tracksform.h"

namespace rf::wavelark {

void TMainForm::CreateEngine() {
  TSweepChoices choices;
  choices.Swr = [this] { return cbSWR->isChecked(); };
  choices.ZMeasure = [this] { return cbZMeasure->isChecked(); };
  choices.Attenuator = [this] { return cbAtt->isChecked(); };
  choices.Paused = [this] { return btnPause->isChecked(); };
  engine_ = std::make_unique<TSweepEngine>(*session_, GraphM, std::move(choices));
  TSweepEngine* e = engine_.get();
  connect(e, &TSweepEngine::SweepStarting, this, [this] { gbStat->hide(); });
  connect(e, &TSweepEngine::RepeatStarting, this, [this] {
    cbZMeasure->setChecked(false);
    gbStat->hide();
  });
  connect(e, &TSweepEngine::RepeatChanged, this, [this](bool shown) {
    btnStartStop->setText(shown ? "Stop" : "Start");
    UpdateControls();
  });
  connect(e, &TSweepEngine::TracksChanged, this, [this] { UpdateTracks(); });
  connect(e, &TSweepEngine::SweepFinished, this, &TMainForm::SweepFinished);
  connect(e, &TSweepEngine::Failed, this, [this](const QString& text) {
    if (OnError)
      OnError(text);
  });
}

// The spot window holds the link without a job of the runner, so it blocks sweeps here.
void TMainForm::Run() {
  if (!spotOpen_)
    engine_->Run();
}

void TMainForm::New() {
  if (!spotOpen_)
    engine_->New();
}

void TMainForm::Details() {
  if (!spotOpen_)
    engine_->Details();
}

void TMainForm::KeepLast() {
  if (!spotOpen_)
    engine_->KeepLast();
}

void TMainForm::Clear() {
  if (!spotOpen_)
    engine_->Clear();
}

void TMainForm::StartRepeat() {
  if (!spotOpen_)
    engine_->StartRepeat();
}

void TMainForm::AddGraph() {
  engine_->AddGraph();
}

void TMainForm::StopRepeat() {
  engine_->StopRepeat();
}

void TMainForm::AbortSweep() {
  engine_->AbortSweep();
}

void TMainForm::UpdateTracks() {
  if (frmTracks)
    frmTracks->UpdateTracks();
}

void TMainForm::SaveTracks(const QString& fileName) {
  engine_->SaveTracks(fileName);
}

} // namespace rf::wavelark
