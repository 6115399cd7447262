#pragma once
// TNavigator: a small stay-on-top window over the lower right corner of a graph. It shows all
// the graph's data at once (every visible track against the full X range and the left Y
// range) with a red frame around the part the graph shows while zoomed; a left click moves
// that part to the click.

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

namespace rf {

class TGraphM;

class TNavigator : public QWidget {
  Q_OBJECT
public:
  explicit TNavigator(TGraphM* AOwner);

  // Stores the graph's full ranges and windows and repaints.
  void UpdateWin(double aMaxX, double aMinX, double aMaxY, double aMinY, double aScMaxX,
                 double aScMinX, double aScMaxY, double aScMinY, bool aSh);
  void SetText(const QString& text);
  const QString& Text() const { return text_; }

  // The picture the window shows (also what paintEvent copies).
  QImage DrawPicture();

  TGraphM* Graph;
  double MaxX = 0, MinX = 0, MaxY = 0, MinY = 0;
  double scMaxX = 0, scMinX = 0, scMaxY = 0, scMinY = 0;
  bool Sh = false; // the graph is zoomed: draw the view frame
  QRect RN;        // the view frame in navigator pixels (left, top, right, bottom)
  double KY = 0, KX = 0;

protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

private:
  QString text_;
};

} // namespace rf
