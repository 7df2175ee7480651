// The window's life: construction, the show that restores the settings and
// starts connecting, closing, and the connecting thread's notifications.
#include "app/main_window.h"

#include "app/app_icon.h"
#include "app/controls.h"
#include "db/data_module.h"
#include "services/app_identity.h"
#include "services/app_version.h"
#include "services/deferred_input.h"
#include "services/run_log.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

TfmMain* fmMain = nullptr;

TfmMain::TfmMain(QWidget* parent) : TfmMain(TOptions{}, parent) {}

TfmMain::TfmMain(const TOptions& options, QWidget* parent)
    : QMainWindow(parent),
      FOptions(options),
      // Beside the settings and the run log: the operator's own folder.
      FJournal(AppConfigDir() + QStringLiteral("打印记录.jsonl")) {
  setObjectName("fmMain");
  setProperty("qinghe_main_window", true);
  // A development build's time is its program file's: the stamp tells none.
  setWindowTitle(QString("%1【%2】")
                     .arg(ApplicationName,
                          CaptionVersion(QString::fromLatin1(APP_VERSION),
                                         QFileInfo(QCoreApplication::applicationFilePath())
                                             .lastModified())));
  setWindowIcon(AppIcon());
  // Said from the tidy-up's own thread; the run log takes any thread, the
  // status line only this one.
  FJournal.TidyUpFailed = [file = FJournal.FileName()](const QString& error) {
    LogWarning(QStringLiteral("打印记录无法整理：%1（%2）").arg(file, error));
  };
  FJournal.RecordFailed = [this](const QString& error) {
    QMetaObject::invokeMethod(this, [this, error] { JournalNotWritten(error); },
                              Qt::QueuedConnection);
  };
  QFont f(QStringLiteral("宋体"));
  f.setPixelSize(16);
  setFont(f);

  CreateControls();
  SetupPositions();
  SetupEntries();
  SetupPreviewAndPrinting();
  SetupLookups();
  SetupConnecting();

  // 980 x 650 of client area, centred on the desktop.
  resize(980, 650);
  if (QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - QPoint(490, 325));
}

TfmMain::~TfmMain() {
  // The controls go one by one from here on; what their last signals would
  // recompute reads controls already gone.
  FDestroying = true;
  if (fmMain == this) fmMain = nullptr;
}

QString TfmMain::StatusText() const { return StatusBar1->text(); }

void TfmMain::AddStatusNote(const QString& objectName, const QString& text) {
  auto* note = new QLabel(text, this);
  note->setObjectName(objectName);
  statusBar()->addPermanentWidget(note);
}

void TfmMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (FShown) return;
  FShown = true;
  Guard([this] { FormShow(); });
}

void TfmMain::FormShow() {
  // Said once, for the whole run: the connection texts keep the left part.
  if (RunLog() && RunLog()->HeldByAnotherCopy())
    AddStatusNote(QStringLiteral("lbRunLogNote"), QStringLiteral("另一个青禾正在运行，本次不写运行日志"));
  dtp->setDate(QDate::currentDate());
  RestoreSheetSettings();
  UpdateCountText();
  pcLabelType->setCurrentIndex(0);
  leBFMachineNum->setFocus();
  // The printer list and the connection start wait for the first paint
  // (CompleteShow): asking the print system for its printers and detecting
  // the server take longer than building the whole window. Should no paint
  // come (a window started minimised), they run a little later all the same.
  QTimer::singleShot(1000, this, [this] { CompleteShow(); });
}

void TfmMain::paintEvent(QPaintEvent* e) {
  QMainWindow::paintEvent(e);
  if (FShowCompleted || !FShown) return;
  // The children paint after this, in the same pass, and the window system
  // gets the picture when the pass ends: the posted call runs once the
  // operator sees the window.
  QMetaObject::invokeMethod(this, [this] { CompleteShow(); }, Qt::QueuedConnection);
}

void TfmMain::CompleteShow() {
  if (FShowCompleted) return;
  FShowCompleted = true;
  emit Shown();
  Guard([this] {
    if (!FPrintersListed) ListPrinters();
  });
  // Closed within moments of appearing: the program is ending, nothing to
  // connect for.
  if (FOptions.ConnectOnShow && isVisible()) Guard([this] { StartConnection(); });
}

void TfmMain::closeEvent(QCloseEvent* e) {
  // A statement of this window waits for its server, or a box that came by
  // itself is up, and the request came with the events served meanwhile:
  // the wait gives up at once, the box goes as if answered, and the window
  // closes when the handler has unwound.
  if (TClientWait::Waiting() || Ui().UnaskedBoxUp()) {
    e->ignore();
    CloseWhenIdle();
    return;
  }
  // While the background attempt runs the window only hides; the program
  // ends when the thread's result arrives.
  if (FConnecting && !FConnectAttemptDone) {
    e->ignore();
    hide();
    // The result still ends the program, but it comes at once: the attempt
    // is cut short rather than waited for.
    fmDM->CancelConnecting();
    return;
  }
  QMainWindow::closeEvent(e);
}

bool TfmMain::event(QEvent* e) {
  if (HandleConnectNotification(e)) return true;
  return QMainWindow::event(e);
}
