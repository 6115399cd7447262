// The shared picture save: the format follows the name, and a failed save keeps the old file.
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include "base/errors.h"
#include "picturesave.h"

using namespace rf;

// Qt Test cases for SavePicture. Each private slot runs as one test, and a slot whose name ends in
// _data supplies the rows for the slot of the same name.
class PictureSaveTest : public QObject {
  Q_OBJECT
private slots:
  void FormatFollowsTheName_data();
  void FormatFollowsTheName();
  void FailedSaveKeepsTheOldFile();
};

// Each row pairs a file name with the format the written file must be detected as. The upper-case
// row checks that the suffix is matched without regard to case, and the row without a suffix
// expects JPEG as the fallback.
void PictureSaveTest::FormatFollowsTheName_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("format");
  QTest::newRow("jpg") << "a.jpg" << QByteArray("jpeg");
  QTest::newRow("PNG upper case") << "b.PNG" << QByteArray("png");
  QTest::newRow("no suffix: JPEG") << "c" << QByteArray("jpeg");
}

void PictureSaveTest::FormatFollowsTheName() {
  QFETCH(QString, name);
  QFETCH(QByteArray, format);
  QTemporaryDir dir;
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(Qt::red);
  SavePicture(img, dir.filePath(name));
  // QImageReader probes the written file, so the check holds against what was actually encoded and
  // not against the name.
  QImageReader reader(dir.filePath(name));
  QCOMPARE(reader.format(), format);
  QCOMPARE(reader.size(), img.size());
}

void PictureSaveTest::FailedSaveKeepsTheOldFile() {
  QTemporaryDir dir;
  const QString name = dir.filePath("old.png");
  {
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  // An image that cannot be encoded fails the save after the file was opened.
  QVERIFY_THROWS_EXCEPTION(Error, SavePicture(QImage(), name));
  // Reopening the file and comparing its three bytes shows that the failed save left the earlier
  // content in place. The listing below shows that no temporary or second file is left in the
  // directory.
  QFile f(name);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), QByteArray("old"));
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.png"});
  // Saving into a directory that does not exist fails when the file is created. The thrown Error
  // must name the full path in quotes.
  try {
    SavePicture(QImage(4, 4, QImage::Format_RGB32), dir.filePath("missing/x.jpg"));
    QFAIL("no error");
  } catch (const Error& e) {
    QCOMPARE(QString(e.what()), "Cannot create file \"" + dir.filePath("missing/x.jpg") + "\".");
  }
}

QTEST_MAIN(PictureSaveTest)
#include "picturesave_test.moc"
