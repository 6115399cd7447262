// TMainForm: the readout line above the graph, marker labels and the filter report.
#include "mainform.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include "analysis/filteranalysis.h"

namespace rf::wavelark {

// Three readouts are possible. While a measure drag is both pressed and moved, the line shows the
// span between its two ends. In VNA mode it shows the values at the cursor. Otherwise it shows the
// cursor's X and Y. A press without a move falls through to the cursor readouts.
void TMainForm::UpdateReadout(QPoint pos) {
  try {
    std::string line;
    if (GraphM->IsMeasureDown && GraphM->IsMeasureMove) {
      const TGraphPoint a = GraphM->PointToGraphPoint(GraphM->MeasureFrom);
      const TGraphPoint b = GraphM->PointToGraphPoint(GraphM->MeasureTo);
      line = MeasureReadout(a.X, a.Y, b.X, b.Y, ThousandsSep);
    } else if (session_->det_mode == mdVNA) {
      const TGraphPoint p = GraphM->PointToGraphPoint(pos);
      // With no measured samples only the frequency under the cursor can be shown. Otherwise
      // VnaReadout gets the sweep's start, step, samples and the session impedance.
      if (session_->MeasuredData.data.empty())
        line = FrequencyReadout(p.X, ThousandsSep);
      else
        line = VnaReadout(p.X, session_->MeasuredData.range_start, session_->MeasuredData.step, session_->MeasuredData.data,
                          session_->Impedance, ThousandsSep);
    } else {
      const TGraphPoint p = GraphM->PointToGraphPoint(pos);
      line = PointReadout(p.X, p.Y, ThousandsSep);
    }
    // Any std::exception from the conversions or readouts skips this line, so the label keeps its
    // previous text.
    lbCurPos->setText(QString::fromStdString(line));
  } catch (const std::exception&) {
    // The line keeps what it showed (for example no point can be chosen yet).
  }
}

// An index outside the marker list gives an empty string rather than an error.
QString TMainForm::MarkerText(int index) const {
  if (index < 0 || index >= static_cast<int>(GraphM->Markers.size()))
    return QString();
  const TGraphPoint m = GraphM->Markers[size_t(index)];
  // The dB part of the label is asked for only when the SWR box is unticked and the mode is not
  // VNA.
  const bool withDb = !cbSWR->isChecked() && session_->det_mode != mdVNA;
  return QString::fromStdString(MarkerLabel(m.X, m.Y, withDb, ThousandsSep));
}

void TMainForm::FilterParameters() {
  // Only the last curve of the graph is analysed, limited to the current X scale range; with no
  // curve nothing changes.
  const TCurve* t = GraphM->Curves().Last();
  if (!t)
    return;
  const TFilterAnalysis a = AnalyzeFilter(t->Points(), GraphM->scMinX, GraphM->scMaxX);
  const std::string report = FilterReport(a, ThousandsSep);
  // Each point FilterMarkers returns is added as a marker; markers already on the graph are left
  // in place.
  for (const auto& [x, y] : FilterMarkers(a))
    GraphM->AddMarker(x, y);
  // CRLF line breaks in the report become plain newlines, and outer whitespace is trimmed.
  lbStat->setText(QString::fromStdString(report).replace("\r\n", "\n").trimmed());
  gbStat->adjustSize();
  // The box is sized to its text first so its width is known. It is then placed 30 pixels in from
  // the graph's right edge and 60 down, mapped into the central widget's coordinates. Raising it
  // keeps it above the graph.
  gbStat->move(GraphM->mapTo(centralWidget(), QPoint(GraphM->width() - gbStat->width() - 30, 60)));
  gbStat->show();
  gbStat->raise();
}

} // namespace rf::wavelark
