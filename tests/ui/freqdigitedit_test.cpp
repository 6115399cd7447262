// The shared digit-by-digit frequency editor: digit units per read-out format, the read-out
// of an edit, and wheel and double click on a digit within the host's range.
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "freqdigitedit.h"

using namespace rf;

class FreqDigitEditTest : public QObject {
  Q_OBJECT
private slots:
  void DigitUnitsFollowTheGroups();
  void WheelAndDoubleClickEditTheFocusedEdit();
};

// Text pads the input with leading zeros to fill every group and puts a dot between groups. Weight
// gives each column its power of ten, 0 for a dot and for any column outside the text. For {3, 3,
// 3}, column 0 is worth 100000000 and column 3 is the first dot.
void FreqDigitEditTest::DigitUnitsFollowTheGroups() {
  struct Case {
    std::vector<int> groups;
    QString input, text;
    std::vector<int64_t> weights; // per column, 0 for a dot
  };
  const Case cases[] = {
      {{3, 3, 3},
       "5000000",
       "005.000.000",
       {100000000, 10000000, 1000000, 0, 100000, 10000, 1000, 0, 100, 10, 1}},
      {{1, 3, 3}, "5000000", "5.000.000", {1000000, 0, 100000, 10000, 1000, 0, 100, 10, 1}},
      {{3, 3}, "7100", "007.100", {100000, 10000, 1000, 0, 100, 10, 1}},
  };
  for (const Case& c : cases) {
    QWidget host;
    TFreqDigitEdit ed(&host, c.groups);
    QCOMPARE(ed.Text(c.input), c.text);
    for (int col = 0; col < int(c.weights.size()); ++col)
      QCOMPARE(ed.Weight(col), c.weights[size_t(col)]);
    QCOMPARE(ed.Weight(-1), 0);
    QCOMPARE(ed.Weight(int(c.weights.size())), 0);
  }
  QWidget host;
  // The default layout is three groups of three. Input that is not a non-negative number reads as
  // all zeros.
  TFreqDigitEdit ed(&host);
  QCOMPARE(ed.Text("abc"), QString("000.000.000"));
  QCOMPARE(ed.Text("-5"), QString("000.000.000"));
}

void FreqDigitEditTest::WheelAndDoubleClickEditTheFocusedEdit() {
  QWidget host;
  auto* l = new QVBoxLayout(&host);
  auto* a = new QLineEdit("5000000", &host);
  auto* other = new QLineEdit(&host);
  l->addWidget(a);
  l->addWidget(other);
  TFreqDigitEdit ed(&host);
  // The host's range is read through this callback, so wheel and double click results are held
  // between 100000 and 200000000.
  ed.SetRange([] { return std::pair<int64_t, int64_t>{100000, 200000000}; });
  ed.Attach(a);
  host.show();
  QVERIFY(QTest::qWaitForWindowExposed(&host));
  a->setFocus();
  // Focusing an attached edit shows the read-out and makes it the edit being worked on.
  QTRY_VERIFY(ed.isVisible());
  QCOMPARE(ed.Edit(), a);
  QLabel* lb = ed.Label();
  QCOMPARE(lb->text(), QString("005.000.000"));
  const int cw = lb->fontMetrics().horizontalAdvance('0');
  // Puts the pointer at the middle of character c of the label text, five pixels from the top.
  auto column = [&](int c) { return QPointF(lb->contentsRect().left() + c * cw + cw / 2, 5); };
  auto wheel = [&](int c, int dy) {
    QWheelEvent we(column(c), lb->mapToGlobal(column(c)), QPoint(), QPoint(0, dy), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(lb, &we);
  };
  // Column 2 is worth 1000000, so one notch up turns 5000000 into 6000000.
  wheel(2, 120);
  QCOMPARE(a->text(), QString("6000000"));
  wheel(7, 120); // a dot
  QCOMPARE(a->text(), QString("6000000"));
  wheel(-1, 120); // left of the first digit
  QCOMPARE(a->text(), QString("6000000"));
  // Column 0 is worth 100000000: 6000000 minus that is below the range, so the value is held at
  // 100000.
  wheel(0, -120); // below the range: held at its lowest value
  QCOMPARE(a->text(), QString("100000"));
  // 100000 + 100000000 = 100100000 is in range. The next notch would give 200100000, so it is held
  // at 200000000, and the third notch leaves it there.
  wheel(0, 120);
  wheel(0, 120);
  wheel(0, 120); // above: held at the highest
  QCOMPARE(a->text(), QString("200000000"));
  a->setText("12345678"); // typing shows in the read-out
  QTest::keyClick(a, Qt::Key_End);
  QTest::keyClick(a, Qt::Key_Backspace);
  QCOMPARE(lb->text(), QString("001.234.567"));
  // Column 4 is the '2' of 001.234.567, worth 100000. The double click keeps that digit and those
  // to its left and zeroes the rest: 1234567 becomes 1200000.
  QTest::mouseDClick(lb, Qt::LeftButton, Qt::NoModifier, column(4).toPoint());
  QCOMPARE(a->text(), QString("1200000"));
  other->setFocus();
  // Losing focus hides the read-out and detaches it from the edit.
  QTRY_VERIFY(!ed.isVisible());
  QVERIFY(ed.Edit() == nullptr);
}

QTEST_MAIN(FreqDigitEditTest)
#include "freqdigitedit_test.moc"
