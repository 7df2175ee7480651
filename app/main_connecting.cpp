// Connecting at start and what follows the connection: detection and the
// connect in the background, their notifications, the update step and the
// first look-ups; a close request while a statement waits.
#include "app/main_window.h"

#include "app/controls.h"
#include "db/data_module.h"
#include "db/database_error.h"
#include "db/nwk_detector.h"
#include "db/server_errors.h"
#include "labels/positions.h"
#include "production/bf_machines.h"
#include "production/erp_cfg.h"
#include "production/tech_cards.h"
#include "services/app_version.h"
#include "services/command_line.h"
#include "services/deferred_input.h"
#include "services/run_log.h"
#include "services/scope_exit.h"
#include "services/site_settings.h"
#include "services/text_convert.h"
#include "services/ui_seam.h"
#include "services/text_lines.h"
#include "update/self_update.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

namespace {
// The after-connect step, on the connecting thread with its own connections:
// the first loading of the registry and the cards happens off the operator's
// path.
void PreloadProductionData() {
  try {
    BFMachines();
    TechCards();
  } catch (const std::exception& e) {
    // The thread writes it to the run log; the operator hears of it too (a
    // full server in the red note, like any outage of it).
    const QString text = ErrorText(e);
    const bool full = IsServerFull(e);
    // A wait cut short is the operator closing the program while it
    // connects: nothing to tell a window that is going.
    const auto* db = dynamic_cast<const EDatabaseError*>(&e);
    if (db && db->Failure() == TDbFailure::Cancelled) throw;
    if (fmMain)
      QMetaObject::invokeMethod(
          fmMain,
          [text, full] {
            if (!fmMain) return;
            if (full)
              fmMain->ServerFullNote(text);
            else
              fmMain->PreloadFailed(text);
          },
          Qt::QueuedConnection);
    throw;
  }
}

// Replaces a pick list's choices, keeping what the box shows when the new
// list still offers it (an editable box keeps its typed text in any case).
void ReplaceChoices(TComboBox* box, const QString& valuesText) {
  const QString shown = box->currentText();
  box->clear();
  box->addItems(SplitTextLines(valuesText));
  if (box->isEditable())
    box->setEditText(shown);
  else
    box->setCurrentIndex(shown.isEmpty() ? -1 : box->findText(shown));
}
}  // namespace

void TfmMain::SetupConnecting() {
  // A new window is a new run: boxes show again.
  SetProgramClosing(false);
  FCancelOn = std::make_unique<TClientWait::TCancelOn>(FCancelWaits);
  // While a statement of this thread waits for its server, the window is
  // painted and a close request reaches closeEvent, which ends the wait; the
  // operator's input is held until the statement is done, so no handler of
  // theirs runs in the middle of it. Not Qt's ExcludeUserInputEvents: it
  // holds a close with the input (the window manager's on X, WM_CLOSE on
  // Windows).
  FDeferredInput = std::make_unique<TDeferredInput>([] { return TClientWait::Waiting(); });
  FPump = std::make_unique<TClientWait::TPump>([] { QCoreApplication::processEvents(); });
}

void TfmMain::ShowFailure(const std::exception& error) {
  if (ProgramClosing()) {
    LogInfo(QStringLiteral("程序结束时中断：%1").arg(ErrorText(error)));
    return;
  }
  // A full server is an outage like any other, but one only its
  // administrator can end: the status line (ConnectionStatus) and the red
  // note say so, and no box holds the window.
  if (IsServerFull(error)) {
    ServerFullNote(ErrorText(error));
    return;
  }
  if (fmDM) {
    // One outage, one box, whoever showed it first (a look-up, the
    // keep-alive); the status line follows it meanwhile.
    const auto* db = dynamic_cast<const EDatabaseError*>(&error);
    if (db && db->ConnectionFailed() && fmDM->ErrorAlreadyShown(error)) return;
    // Told before the box opens: its events run the keep-alive's ticks.
    fmDM->ErrorShown(error);
  }
  // What the connecting thread's notices lead to comes by itself.
  if (FHandlingNotice)
    Ui().ShowUnaskedError(ErrorText(error));
  else
    Ui().ShowError(ErrorText(error));
}

void TfmMain::CloseWhenIdle() {
  SetProgramClosing(true);
  FCancelWaits.store(true, std::memory_order_release);
  // A box that came by itself goes as if answered: the operator asked to go.
  Ui().CloseUnaskedBoxes();
  if (TClientWait::Waiting() || Ui().UnaskedBoxUp()) {
    // Asked again from the events the ending wait or box still serves.
    QTimer::singleShot(20, this, [this] { CloseWhenIdle(); });
    return;
  }
  close();
}

void TfmMain::StartConnection() {
  fmDM->EnsureClientLibrary();
  FConnectAttemptDone = false;
  FAppDbConnected = false;
  FConnecting = true;
  // Outages once connected: the status line says what happened, and when
  // the databases are back.
  connect(fmDM, &TfmDM::ConnectionStatus, StatusBar1, &QLabel::setText, Qt::UniqueConnection);
  connect(fmDM, &TfmDM::ServerFullNote, this, &TfmMain::ServerFullNote, Qt::UniqueConnection);
  // The server is found and both databases opened in the background: the
  // window is usable for hand-typed labels whatever the network does, and a
  // desk started while a server is away connects once it is back.
  TConnectOptions options;
  options.Detect = [] {
    TConnParams params;
    if (!fmNwkDetector->FindServer(params)) throw EQingheError(QStringLiteral("检测网络失败"));
    return params;
  };
  options.DetectTimeout = std::chrono::seconds(SiteSettings().DetectTimeout);
  options.Retry = true;
  fmDM->StartConnecting(&PreloadProductionData, this, std::move(options));
}

bool TfmMain::HandleConnectNotification(QEvent* e) {
  const int type = int(e->type());
  if (type != WM_DB_DETECTING && type != WM_DB_DETECTED && type != WM_DB_DETECT_FAILED &&
      type != WM_DB_CONNECTING && type != WM_DB_CONNECTED && type != WM_DB_CONNECT_FAILED)
    return false;
  // Served while a statement of the window waits, or (the steps after the
  // connection) while a box is up: its handling (look-ups, boxes) comes
  // after that, in the order posted. The other notices only change the
  // status line, which goes on saying what happens behind a box.
  const bool behindBox = Ui().BoxUp() && type == WM_DB_CONNECTED;
  if (TClientWait::Waiting() || behindBox) {
    QTimer::singleShot(50, this,
                       [this, type] { QCoreApplication::postEvent(this, new QEvent(QEvent::Type(type))); });
    return true;
  }
  const TConnectNotice notice = fmDM->TakeConnectNotice();
  FHandlingNotice = true;
  TOnExit handled([this] { FHandlingNotice = false; });
  switch (type) {
    case WM_DB_DETECTING:
      Guard([&] { DbDetecting(notice); });
      break;
    case WM_DB_DETECTED:
      Guard([&] { DbDetected(); });
      break;
    case WM_DB_DETECT_FAILED:
      Guard([&] { DbDetectFailed(notice); });
      break;
    case WM_DB_CONNECTING:
      Guard([&] { DbConnecting(notice); });
      break;
    case WM_DB_CONNECTED:
      Guard([&] { DbConnected(notice); });
      break;
    case WM_DB_CONNECT_FAILED:
      Guard([&] { DbConnectFailed(notice); });
      break;
  }
  return true;
}

namespace {
// What the status line adds while the thread waits to try again.
QString RetryNote(const TConnectNotice& notice) {
  return notice.RetrySeconds > 0 ? QStringLiteral("，%1 秒后重试").arg(notice.RetrySeconds)
                                 : QString();
}
}  // namespace

void TfmMain::DbDetecting(const TConnectNotice& notice) {
  // The small window says what the start is waiting for; later attempts
  // happen quietly, told by the status line.
  if (notice.FirstAttempt && isVisible()) {
    fmNwkDetector->show();
    fmNwkDetector->raise();
  } else {
    StatusBar1->setText(QStringLiteral("正在检测网络，请稍候..."));
  }
}

void TfmMain::DbDetected() { fmNwkDetector->hide(); }

void TfmMain::DbDetectFailed(const TConnectNotice& notice) {
  fmNwkDetector->hide();
  FConnectAttemptDone = true;
  if (!isVisible()) {  // closed while detecting: the result only ends the program
    QCoreApplication::quit();
    return;
  }
  StatusBar1->setText(notice.Reason + RetryNote(notice));
  // A directory whose connection limit is full is an outage the status line
  // and the red note follow; every other failure of the first attempt gets
  // its box.
  ServerFullNote(notice.ServerFull ? notice.Reason : QString());
  if (notice.FirstAttempt && !notice.ServerFull) Ui().ShowUnaskedError(notice.Reason);
}

void TfmMain::DbConnecting(const TConnectNotice& notice) {
  StatusBar1->setText(QStringLiteral("正在连接数据库: %1").arg(notice.Address));
}

void TfmMain::DbConnected(const TConnectNotice& notice) {
  if (!isVisible()) {  // closed while connecting: the result only ends the program
    FConnectAttemptDone = true;
    QCoreApplication::quit();
    return;
  }
  FConnectAttemptDone = true;
  FAppDbConnected = true;
  ServerFullNote(QString());
  // That the directory's connection went unverified is the administrators'
  // to act on: the detection has said so in the run log, not on every desk.
  StatusBar1->setText(QStringLiteral("连接数据库成功: %1").arg(notice.Address));
  // A published build that cannot be had (damaged, too large, a full disk)
  // must not cost the operator the look-up and the pick lists below at every
  // start: the failure is shown once and logged, and the step goes on.
  try {
    TSelfUpdate update(*fmDM);
    if (HasOption(QStringLiteral("admin")) &&
        VersionSortsAfter(QString::fromLatin1(APP_VERSION), fmDM->GetPublishedVersion())) {
      update.PublishBuild();
    } else if (!HasOption(QStringLiteral("skip-upgrade")) && update.CheckForUpdate(true)) {
      close();
      return;
    }
    if (!update.Notice().isEmpty())
      StatusBar1->setText(StatusBar1->text() + QStringLiteral("；") + update.Notice());
  } catch (const std::exception& e) {
    // A close during the download ends it; that is no failure to report.
    if (!ProgramClosing()) LogError(QStringLiteral("更新失败：%1").arg(ErrorText(e)));
    ShowFailure(e);
  }

  // The pick lists first: the class box can only show a class it offers, so
  // the look-up of an early machine number needs its choices in place.
  ReplaceChoices(cbxNylonClass, RawMaterialTypes().ValuesText());
  ReplaceChoices(cbxNylonGloss, RawMaterialTraits().ValuesText());
  // A number typed before the databases came is looked up now. One already
  // taken keeps its list, and the operator's selection in it: only a count
  // or range the look-up changes rebuilds it, through its own event. One
  // typed and not yet taken is taken, as leaving its box would take it.
  const QString number = TrimText(leBFMachineNum->text());
  FLookedUpByEnter = false;
  if (number == FDoneNumbers[0]) {
    FillFromBFMachine(number);
  } else {
    TOnExit take([this, number] {
      FDoneNumbers[0] = number;
      Guard([this] { CoveredRangeChanged(); });
    });
    FillFromBFMachine(number);
  }
  FillRewindWorkrooms();
}

void TfmMain::DbConnectFailed(const TConnectNotice& notice) {
  FConnectAttemptDone = true;
  if (!isVisible()) {
    QCoreApplication::quit();
    return;
  }
  // The server that failed: the ERP server's address when it was that one.
  const QString address = notice.FailedAddress.isEmpty() ? notice.Address : notice.FailedAddress;
  StatusBar1->setText(QStringLiteral("连接数据库失败: %1（%2）").arg(address, notice.Reason) +
                      RetryNote(notice));
  ServerFullNote(notice.ServerFull ? notice.Reason : QString());
}

void TfmMain::ServerFullNote(const QString& text) {
  if (!text.isEmpty()) {
    if (FFullNote.isEmpty()) {
      FNoteBeforeFull = lbTechCardPrompt->text();
      FNoteBeforeFullVisible = lbTechCardPrompt->isVisibleTo(this);
    }
    FFullNote = text;
    lbTechCardPrompt->setText(text);
    lbTechCardPrompt->setVisible(true);
    return;
  }
  if (FFullNote.isEmpty()) return;
  if (lbTechCardPrompt->text() == FFullNote) {
    lbTechCardPrompt->setText(FNoteBeforeFull);
    lbTechCardPrompt->setVisible(FNoteBeforeFullVisible);
  }
  FFullNote.clear();
}
