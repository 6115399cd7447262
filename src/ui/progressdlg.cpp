#include "progressdlg.h"

#include "jobrunner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <algorithm>

namespace rf {

namespace {

const QString kDots = QStringLiteral("..................");
constexpr int kInitialWidth = 300;
constexpr int kTextMargin = 20; // added to the text's width when widening: the side margins

// Module state of the progress window: one per program, GUI thread only.
struct ProgressState {
  QPointer<TProgressDlgForm> form;
  int depth = 0;
  bool aborted = false;
  QString savedTitle;
  QList<QPointer<QWidget>> disabledWindows;
};

ProgressState& State() {
  static ProgressState state;
  return state;
}

// The window whose title and task-bar entry stand for the program: its main window when it
// has one, else the window the user was working in.
QWidget* AppMainWindow(const QWidget* except) {
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* w : windows)
    if (w != except && w->isVisible() && qobject_cast<QMainWindow*>(w))
      return w;
  if (QWidget* active = QApplication::activeWindow(); active && active != except)
    return active;
  for (QWidget* w : windows)
    if (w != except && w->isVisible() && w->windowType() != Qt::Popup &&
        w->windowType() != Qt::ToolTip)
      return w;
  return nullptr;
}

// Disables every other visible, enabled window of the program and returns the list.
QList<QPointer<QWidget>> DisableOtherWindows(const QWidget* except) {
  QList<QPointer<QWidget>> list;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == except || !w->isVisible() || !w->isEnabled())
      continue;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop || type == Qt::Tool)
      continue;
    list.append(w);
  }
  // Disable after collecting: disabling a window also disables the windows it owns, which
  // would otherwise drop out of the list and never be re-enabled explicitly.
  for (const QPointer<QWidget>& w : list)
    w->setEnabled(false);
  return list;
}

} // namespace

// ---- The window ---------------------------------------------------------------------------

TProgressDlgForm::TProgressDlgForm()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowMinimizeButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("ProgressDlgForm"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Not modal: the other windows are disabled instead, all but the tool windows, so that the
  // demo's simulator panel stays in reach. A wizard below is modal to the main window only,
  // so this window takes input while one is open.

  label_ = new QLabel(kDots, this);
  label_->setObjectName(QStringLiteral("Label1"));
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(false);

  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("ProgressBar1"));
  bar_->setRange(0, 0); // moving block until the first SetProgress
  bar_->setTextVisible(false);

  abort_ = new QPushButton(this);
  abort_->setObjectName(QStringLiteral("btnAbort"));
  connect(abort_, &QPushButton::clicked, this, &TProgressDlgForm::AbortPressed);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kTextMargin / 2, 12, kTextMargin / 2, 12);
  layout->setSpacing(10);
  layout->addWidget(label_);
  layout->addWidget(bar_);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(abort_);
  buttonRow->addStretch();
  layout->addLayout(buttonRow);
  layout->addStretch();

  setFixedSize(kInitialWidth, kHeightWithoutAbort);
  abort_->hide();
}

void TProgressDlgForm::SetAbortCaption(const QString& caption) {
  abort_->setText(caption);
  abort_->setVisible(!caption.isEmpty());
  setFixedSize(width(), caption.isEmpty() ? kHeightWithoutAbort : kHeightWithAbort);
}

void TProgressDlgForm::SetText(const QString& text) {
  label_->setText(text);
  WidenFor(text);
  if (isMinimized() && main_)
    main_->setWindowTitle(text); // the task bar follows the progress
}

void TProgressDlgForm::SetMainWindow(QWidget* main) {
  if (main_)
    main_->removeEventFilter(this);
  main_ = main;
  if (main_)
    main_->installEventFilter(this);
}

int TProgressDlgForm::ScreenWidth() const {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 1024;
}

void TProgressDlgForm::WidenFor(const QString& text) {
  int w = QFontMetrics(label_->font()).horizontalAdvance(text) + kTextMargin;
  w = std::min(w, ScreenWidth() - kScreenMargin);
  w = std::max(w, kMinWidth);
  const int old = width();
  if (old >= w)
    return; // never narrower
  const QPoint pos = this->pos();
  setFixedSize(w, height());
  move(pos.x() - (w - old) / 2, pos.y());
}

void TProgressDlgForm::closeEvent(QCloseEvent* event) {
  // The work decides when the window goes; the close box and Alt+F4 do nothing.
  event->ignore();
}

void TProgressDlgForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !main_)
    return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
  if (isMinimized() && !wasMinimized) {
    // Minimising the progress minimises the whole program; the task bar shows the progress.
    if (!main_->isMinimized())
      main_->showMinimized();
    main_->setWindowTitle(label_->text());
    main_->update();
  } else if (!isMinimized() && wasMinimized) {
    if (main_->isMinimized())
      main_->showNormal();
    main_->setWindowTitle(State().savedTitle);
  }
}

bool TProgressDlgForm::eventFilter(QObject* watched, QEvent* event) {
  // The user restored the program from the task bar: bring the progress back with it, or the
  // disabled main window would show without the window that explains why.
  if (watched == main_ && event->type() == QEvent::WindowStateChange && isMinimized() &&
      !main_->isMinimized()) {
    main_->setWindowTitle(State().savedTitle);
    showNormal();
  }
  return QWidget::eventFilter(watched, event);
}

// ---- The functions ------------------------------------------------------------------------

TProgressDlgForm* ProgressForm() {
  return State().form.data();
}

void ShowProgress(const QString& title, const QString& abortCaption) {
  Q_ASSERT_X(QThread::currentThread() == qApp->thread(), "ShowProgress", "GUI thread only");
  ProgressState& st = State();
  st.aborted = false;
  TProgressDlgForm* form = st.form.data();
  const bool created = form == nullptr;
  if (created) {
    form = new TProgressDlgForm;
    st.form = form;
    QObject::connect(form, &TProgressDlgForm::AbortPressed, [] { State().aborted = true; });
    QWidget* main = AppMainWindow(form);
    form->SetMainWindow(main);
    st.savedTitle = main ? main->windowTitle() : QString();
  }
  form->SetAbortCaption(abortCaption);
  form->setWindowTitle(title);
  form->Label1()->setText(kDots);
  if (created) {
    const QWidget* centreOn = AppMainWindow(form);
    const QRect around =
        centreOn ? centreOn->frameGeometry()
                 : (form->screen() ? form->screen()->availableGeometry() : QRect(0, 0, 1024, 768));
    form->move(around.center() - QPoint(form->width() / 2, form->height() / 2));
    st.disabledWindows = DisableOtherWindows(form);
  }
  form->show();
  ++st.depth;
}

void SetProgressText(const QString& text) {
  TProgressDlgForm* form = State().form.data();
  if (!form)
    return;
  form->SetText(text);
  form->update();
}

void SetProgress(const QString& text, int percent) {
  TProgressDlgForm* form = State().form.data();
  if (!form)
    return;
  form->SetText(text);
  QProgressBar* bar = form->ProgressBar1();
  if (bar->maximum() == 0)
    bar->setRange(0, 100);
  bar->setValue(std::clamp(percent, 0, 100));
  form->update();
}

void HideProgress() {
  ProgressState& st = State();
  TProgressDlgForm* form = st.form.data();
  if (!form)
    return;
  if (--st.depth > 0)
    return;
  st.depth = 0;
  QPointer<QWidget> main = form->MainWindow();
  form->SetMainWindow(nullptr);
  if (main && main->isMinimized())
    main->showNormal();
  for (const QPointer<QWidget>& w : st.disabledWindows)
    if (w)
      w->setEnabled(true);
  st.disabledWindows.clear();
  form->hide();
  st.form = nullptr;
  // Later: HideProgress may run inside an event delivered to the window itself.
  form->deleteLater();
  if (main)
    main->setWindowTitle(st.savedTitle);
}

bool ProgressAborted() {
  return State().aborted;
}

namespace {

// The progress window as a view of one job: lives from ShowJobProgress to the end of the
// runner's next job.
class TJobProgressView : public QObject {
public:
  TJobProgressView(TJobRunner& runner, const QString& title, const QString& abortCaption)
      : QObject(&runner) {
    ShowProgress(title, abortCaption);
    links_[0] = connect(&runner, &TJobRunner::ProgressChanged, this,
            [](const QString& text, double fraction) {
              if (fraction < 0)
                SetProgressText(text);
              else
                SetProgress(text, static_cast<int>(fraction * 100));
            });
    links_[1] = connect(ProgressForm(), &TProgressDlgForm::AbortPressed, this,
                        [&runner] { runner.Abort(); });
    links_[2] = connect(&runner, &TJobRunner::JobFinished, this, [this] { End(); });
  }
  ~TJobProgressView() override { End(); }

private:
  void End() {
    if (ended_)
      return;
    ended_ = true;
    for (const QMetaObject::Connection& c : links_)
      disconnect(c);
    HideProgress();
    deleteLater();
  }
  bool ended_ = false;
  QMetaObject::Connection links_[3];
};

} // namespace

void ShowJobProgress(TJobRunner& runner, const QString& title, const QString& abortCaption) {
  new TJobProgressView(runner, title, abortCaption);
}

} // namespace rf
