#pragma once
// TGraphM: the graph control both programs draw their sweeps on. X/Y tracks against a bottom
// X axis, a left Y axis and optionally a right Y axis, with automatic grid steps, highlighted
// X bands, markers with labels from the host, a zoom indicator, a measuring ruler, panning,
// zooming by keypad, wheel and middle button, hints over track points and a navigator window.
//
// Values and pixels. Each axis has a full range (MinXValue .. MaxYRValue) and a view window
// (scMinX .. scMaxYr) that zooming and panning move inside it. At 100 % zoom every paint
// widens the full ranges to take in all tracks with points and resets the windows to them.
//
// Pictures. Every paint draws the complete picture into a fresh image (DrawToBitmap) and
// copies it in one go, so the screen never shows a half-drawn graph; hosts save the same image
// ("Save image"). Repaint requests from data changes are merged and limited to about 50 per
// second, so a sweep that appends a point and processes events after every reading stays fast.
//
// Threads. Everything here belongs to the GUI thread, except AddPointQueued and
// AddPointsQueued: a worker thread (Wavelark's repeat sweep) hands its points to them; they are
// appended on the GUI thread in order, never while a picture is being drawn.

#include "graph/curves.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rf {

enum TScaleMode { smX, smY, smXY };

class TNavigator;

class TGraphM : public QWidget {
  Q_OBJECT
public:
  explicit TGraphM(QWidget* parent = nullptr);
  ~TGraphM() override;

  // ---- Tracks, markers and bands ----------------------------------------------------------

  TCurves& Curves() { return *FCurves; }
  const TCurves& Curves() const { return *FCurves; }
  // Replaces the tracks by new ones with the source's attributes (no points are copied).
  void SetCurves(const TCurves& source);
  void AddMarker(double x, double y);
  void ClearMarkers();
  // Appends the track text (markers and tracks) to S.
  void SaveToStrings(std::vector<std::string>& S) const;
  // Replaces the markers and appends the tracks of the track text S. The text is parsed
  // completely first: a bad number throws rf::ConvertError and the graph keeps what it had.
  void LoadFromStrings(const std::vector<std::string>& S);

  // Thread-safe: queue points for a track from any thread. They are appended on the GUI
  // thread, in the order queued, at the next turn of its event loop; one repaint request
  // follows each batch. The track pointer is only compared, never used, off the GUI thread;
  // points for a track that was deleted before they arrive are dropped.
  void AddPointQueued(TCurve* track, double x, double y);
  void AddPointsQueued(TCurve* track, std::vector<TGraphPoint> points);

  // Public data, changed directly by the hosts (call Invalidate afterwards).
  std::vector<TGraphPoint> Markers; // X and left-axis Y, in the order they were set
  std::vector<TGraphPoint> Hilite1; // bands: each element from its X to its Y (X units)
  std::vector<TGraphPoint> Hilite2;
  TColor Hilite1Color = 0;
  TColor Hilite2Color = 0;

  // ---- Properties ---------------------------------------------------------------------------

  TColor ColorAxis() const { return FColorAxis; }
  void SetColorAxis(TColor v);
  bool MarkersEnable() const { return FMarkersEnable; }
  void SetMarkersEnable(bool v) { FMarkersEnable = v; }
  double MinXValue() const { return FMinXValue; }
  void SetMinXValue(double v);
  double MaxXValue() const { return FMaxXValue; }
  void SetMaxXValue(double v); // a value not above 0 is stored as 0
  double MinYValue() const { return FMinYValue; }
  void SetMinYValue(double v);
  double MaxYValue() const { return FMaxYValue; }
  void SetMaxYValue(double v); // a negative value is stored as 0
  double MinYRValue() const { return FMinYRValue; }
  void SetMinYRValue(double v);
  double MaxYRValue() const { return FMaxYRValue; }
  void SetMaxYRValue(double v);
  bool GridX() const { return FGridX; }
  void SetGridX(bool v);
  bool GridY() const { return FGridY; }
  void SetGridY(bool v);
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  TColor ColorGrid() const { return FColorGrid; }
  void SetColorGrid(TColor v);
  int StepScale() const { return FStepScale; }
  void SetStepScale(int v); // not above 0 -> 100; repaints only while zoomed
  int DecimalHint() const { return FDecimalHint; }
  void SetDecimalHint(int v); // 0 .. 6, other values ignored
  bool ShowTextScale() const { return FShowTextScale; }
  void SetShowTextScale(bool v);
  TScaleMode ScaleMode() const { return FScaleMode; }
  void SetScaleMode(TScaleMode v) { FScaleMode = v; }
  int Precision() const { return FPrecision; }
  void SetPrecision(int v); // outside 0 .. 3 -> 1
  bool Details() const { return FDetails; }
  void SetDetails(bool v);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool v) { FShowHint = v; }
  // Takes part in tab focus (default true). Clicks never focus by themselves: the graph takes
  // the focus when the first button is released over it.
  bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
  void SetTabStop(bool v);

  // ---- Zoom and conversions -------------------------------------------------------------------

  int ScaleX() const { return FScaleX; }
  int ScaleY() const { return FScaleY; }
  // Zoom one or both axes to Value percent (at least 100) around the value under PHit.
  void SetScaleX(int Value);
  void SetScaleY(int Value);
  void SetScaleXY(int Value);
  void ScaleChange(QObject* Source, int NewScaleX, int NewScaleY);
  // Fits the Y windows to the visible tracks' points inside the X window, with a margin of
  // 3 % of the smallest value's magnitude on both sides.
  void SetAutoScaleY();

  TGraphPoint PointToGraphPoint(QPoint P);  // X and left Y; P.x = -1: centre of the plot
  TGraphPoint PointToGraphPointR(QPoint P); // X and right Y
  QPoint GraphPointToPoint(const TGraphPoint& GP) const;

  // The complete picture, widget-sized (times dpr). Throws what drawing throws.
  QImage DrawToBitmap(qreal dpr = 1.0);

  // Merged, rate-limited repaint request (see above).
  void Invalidate();

  // ---- Interaction -----------------------------------------------------------------------------

  bool FindPointOnCurve(QPoint P, int& Ind, TGraphPoint& GP);
  // The hint text at P, empty when no track point is near.
  QString HintText(QPoint P);
  // Pans so that the value under PHit comes under P; then PHit = P.
  void ShiftToPoint(QPoint P);
  // Moves the X and left Y windows (spans kept) to start at scX and end at scY.
  void ShiftFromNavigator(double scX, double scY);

  bool Navigator() const { return FNavigator; }
  void SetNavigator(bool v);
  // Caption of the navigator; creates the navigator window (hidden) when there is none yet.
  void SetNavigatorText(const QString& text);
  TNavigator* NavigatorWindow() const { return SmPan; }

  // Public state
  int AYear = 0; // above 0: X values are day numbers of that year, labelled "dd.mm"
  double scMinY = 0, scMaxY = 100;
  double scMinYr = 0, scMaxYr = 100;
  double scMinX = 0, scMaxX = 100;
  QString NoteY;              // caption of the left Y axis, turned by 90 degrees
  bool IsMeasureDown = false; // ruler armed (left button down)
  bool IsMeasureMove = false; // ruler drawn at least once
  QPoint MeasureFrom, MeasureTo;

  // ---- Events for the hosts ---------------------------------------------------------------
  // The input events are raised first, before the graph changes any state; a key handler
  // that sets key to 0 suppresses the graph's own action.

  std::function<void(TGraphM* Sender, int NewScaleX, int NewScaleY)> OnScaleChange;
  std::function<void(TGraphM* Sender, int Index, QString& Text)> OnMarkerGetText;
  std::function<void(TGraphM* Sender, QMouseEvent* e)> OnMouseDown;
  std::function<void(TGraphM* Sender, QMouseEvent* e)> OnMouseMove;
  std::function<void(TGraphM* Sender, QMouseEvent* e)> OnMouseUp;
  std::function<void(TGraphM* Sender, int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
  std::function<void(TGraphM* Sender, QPoint pos)> OnDblClick;

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

  // Layout and zoom state, recomputed by every drawing.
  int LenX = 0, LenY = 0;
  QPoint PHit{-1, 0};
  int MargX = 20;
  int MargY = 24;
  double VpDY = 0, VpDYr = 0, VpDX = 0;
  double SclKX = 1, SclKY = 1;
  bool IsShiftDown = false; // right button down: panning armed
  bool IsShiftMove = false; // a pan has moved the view
  TColor clTxtScale = 220 + 220 * 256 + 220 * 65536;
  QRect RTextX, RTextY, RTextYr;
  TNavigator* SmPan = nullptr;

private:
  // Property write rule shared by most setters: a new value (as given) is stored as `stored`
  // and the graph repaints; writing the current value does nothing.
  template <class T> void AssignAndRepaint(T& field, T given, T stored) {
    if (given != field) {
      field = stored;
      Invalidate();
    }
  }

  struct Drawing;
  void Render(QPainter& p);
  void ResetWindows();
  void DrawLeftAxis(QPainter& p, Drawing& d);
  void DrawRightAxis(QPainter& p, Drawing& d);
  void DrawXAxis(QPainter& p, Drawing& d);
  void DrawBands(QPainter& p, const Drawing& d);
  void DrawTracks(QPainter& p, const Drawing& d);
  void DrawMarkers(QPainter& p, const Drawing& d);
  void DrawRuler(QImage& img);
  QString XLabel(double v, int decimals) const;

  void UpdateLayoutForConversion();
  bool AnyVisible() const;
  bool AnyVisibleOn(bool rightAxis) const;
  bool AnyTrackWithPoints() const;
  bool Zoomed() const { return FScaleX > 100 || FScaleY > 100; }
  void SetXWindowAround(double centre);
  void SetRightWindowAround();
  void ZoomBy(int s, bool shift);
  void HandleMouseDown(QMouseEvent* e, bool isDouble);
  void PlaceNavigator();
  void UpdateNavigator();
  void FlushQueued();

  TColor FColorAxis = 0;
  double FMinXValue = 0, FMaxXValue = 100;
  double FMinYValue = 0, FMaxYValue = 100;
  TColor FColor = 0xFFFFFF;
  bool FGridY = true, FGridX = true;
  TColor FColorGrid = 0xC0C0C0;
  std::unique_ptr<TCurves> FCurves;
  int FStepScale = 100;
  int FDecimalHint = 1;
  bool FShowTextScale = true;
  bool FDetails = false;
  int FPrecision = 1;
  bool FNavigator = false;
  int FScaleX = 100, FScaleY = 100;
  TScaleMode FScaleMode = smXY;
  double FMaxYRValue = 100, FMinYRValue = 0;
  bool FMarkersEnable = true;
  bool FShowHint = true;

  QImage lastPicture_;      // the frame on screen, shown again when drawing fails
  QImage spareFrame_;       // the next frame is drawn here, then swapped in
  QElapsedTimer lastPaint_; // for the repaint rate limit
  QTimer repaintTimer_;
  QWidget* watchedWindow_ = nullptr;

  std::mutex queueMutex_;
  std::vector<std::pair<TCurve*, TGraphPoint>> queued_;
  bool flushPosted_ = false;
};

} // namespace rf
