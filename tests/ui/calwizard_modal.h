#pragma once
// Helpers of the window tests: answering modal dialogs that a window opens with exec() (message
// boxes, file dialogs, the wizard itself), and the VNA simulator behind the real serial link
// with its command log.

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "jobrunner.h"
#include "seriallink.h"
#include "simports.h"
#include "vna/vnaproto.h"

namespace rf::uitest {

// A control found by its object name; a missing one ends the test program with its name.
template <class T> T* Child(QObject* w, const char* name) {
  T* c = w->findChild<T*>(QString::fromLatin1(name));
  if (!c)
    qFatal("no control %s", name);
  return c;
}

// While alive, answers every modal dialog of type T that comes up with `answer` (polled, so it
// also works inside nested event loops such as the line waits of a sweep).
template <class T> class ModalAnswerer {
public:
  explicit ModalAnswerer(std::function<void(T*)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      T* w = qobject_cast<T*>(QApplication::activeModalWidget());
      // Marked rather than remembered by address: boxes on the stack reuse one address.
      if (!w || busy_ || w->property("rfAnswered").toBool())
        return;
      w->setProperty("rfAnswered", true);
      ++count_;
      busy_ = true; // the answer may run event loops of its own
      answer_(w);
      busy_ = false;
    });
    timer_.start();
  }
  int Count() const { return count_; }

private:
  std::function<void(T*)> answer_;
  QTimer timer_;
  int count_ = 0;
  bool busy_ = false;
};

// Records the text of every message box and presses its first button (OK, or Yes).
class MessageCatcher {
public:
  MessageCatcher()
      : answerer_([this](QMessageBox* box) {
          texts_ << box->text();
          QAbstractButton* b = box->button(QMessageBox::Ok);
          if (!b)
            b = box->button(QMessageBox::Yes);
          if (b)
            b->click();
          else
            box->done(0);
        }) {}
  const QStringList& Texts() const { return texts_; }

private:
  QStringList texts_;
  ModalAnswerer<QMessageBox> answerer_;
};

// Answers file dialogs with a path (an empty path cancels them).
class FileDialogAnswer {
public:
  explicit FileDialogAnswer(QString path)
      : answerer_([this](QFileDialog* d) {
          dialogs_ << d;
          titles_ << d->windowTitle();
          filters_ << d->nameFilters().join(";");
          if (path_.isEmpty()) {
            d->reject();
            return;
          }
          d->selectFile(path_);
          static_cast<QDialog*>(d)->accept(); // QFileDialog::accept checks the name
        }),
        path_(std::move(path)) {}
  int Count() const { return answerer_.Count(); }
  const QStringList& Titles() const { return titles_; }
  const QStringList& Filters() const { return filters_; }

private:
  QList<QFileDialog*> dialogs_;
  QStringList titles_, filters_;
  ModalAnswerer<QFileDialog> answerer_;
  QString path_;
};

// The in-process VNA simulator on its pseudo-terminal, opened through the serial link like a
// device, with a log of every command it received, and a job runner on that link.
struct VnaSim {
  explicit VnaSim(const std::string& dut = "open", int baud = 0, int unplugAfter = -1) {
    sim::SimOptions options;
    options.dut = dut;
    options.baud = baud;
    options.unplugAfter = unplugAfter;
    options.logPath = dir.filePath("commands.log").toStdString();
    simports::OpenPort(link, "sim:vna", SerialLink::kDefaultBaud, options);
    state.UseQSweep = UseQSweepFor(VNAGetVersion(link));
  }
  void Dut(const std::string& dut) { simports::Simulator(link)->Control("dut " + dut); }
  // Commands the simulator has handled so far, oldest first.
  QStringList Log() const {
    QFile f(dir.filePath("commands.log"));
    if (!f.open(QIODevice::ReadOnly))
      return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir dir;
  SerialLink link;
  TVNAState state;
  TJobRunner runner{link}; // after the link: ends before it
};

} // namespace rf::uitest
