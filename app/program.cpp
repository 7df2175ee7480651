#include "app/program.h"

#include "app/app_icon.h"
#include "app/main_window.h"
#include "app/window_placement.h"
#include "db/client_wait.h"
#include "db/data_module.h"
#include "db/nwk_detector.h"
#include "services/app_cfg.h"
#include "services/app_identity.h"
#include "services/platform/terminate_request.h"
#include "services/progress_form.h"
#include "services/qt_translations.h"
#include "services/run_log.h"
#include "update/self_update.h"
#include "update/update_package.h"
#include "update/update_trial.h"

#include <QApplication>

TProgram::TProgram() {
  // Before anything could start a program that would inherit them.
  const TRestartReport restart = TakeRestartReport();
  // Before any box or dialog: their standard texts in Chinese.
  InstallQtTranslations();
  InitAppConfigDir();
  AppConfig = new TAppConfig;
  fmProgress = new TfmProgress;
  OpenRunLog();
  // What a killed publish or download left beside the executable; a second
  // copy (it cannot hold the run log) leaves it to the first, whose upload
  // may be under way.
  // A build on trial runs from its download: the installed program's name
  // is the one its files go by, and its own file stays.
  if (RunLog()->IsOpen())
    RemoveLeftoverUpdateFiles(
        restart.Install.isEmpty() ? QCoreApplication::applicationFilePath() : restart.Install,
        {restart.Trial, restart.Previous});
  fmDM = new TfmDM;
  fmNwkDetector = new TfmNwkDetector;
  // The name alone, no display name: with one set, Windows would show every
  // caption as "<caption> - 青禾". Message boxes fall back to the name.
  QApplication::setApplicationName(ApplicationName);
  // Every window of the program, message boxes included, carries its icon.
  QApplication::setWindowIcon(AppIcon());
  FMain = std::make_unique<TfmMain>();
  fmMain = FMain.get();
  if (restart.Failed)
    FMain->AddStatusNote(QStringLiteral("lbUpdateNote"),
                         TSelfUpdate(*fmDM).ReportFailedStart(*restart.Failed));
  if (!restart.Trial.isEmpty() || !restart.Previous.isEmpty()) {
    FTrial = std::make_unique<TUpdateTrial>(restart);
    QObject::connect(FMain.get(), &TfmMain::Shown, FMain.get(), [this] { FTrial->WindowShown(); });
  }
}

TProgram::~TProgram() {
  // The end must not wait on a server that does not answer: whatever the
  // connections still send (the last commits) gets a second altogether.
  TClientWait::TDeadline ending(std::chrono::seconds(1));
  // The connecting thread first: it may be using the detector's directory
  // connection, and it posts to the window.
  fmDM->StopConnecting();
  FMain.reset();
  delete fmNwkDetector;
  fmNwkDetector = nullptr;
  // Waits for a connecting thread that is still at work.
  delete fmDM;
  fmDM = nullptr;
  CloseRunLog();
  delete fmProgress;
  fmProgress = nullptr;
  AppConfig->Save();
  delete AppConfig;
  AppConfig = nullptr;
}

int TProgram::Exec() {
  // A logout or a service manager ends the program as the close button
  // would: the window's own rules, then the settings saved. A message box
  // still open is closed first, as if answered, so it cannot keep the
  // program alive; the window closes once the code that showed the box has
  // gone on (which may be the show handler, before the event loop runs).
  TfmMain* window = FMain.get();
  OnTerminateRequest(window, [window] {
    while (QWidget* box = QApplication::activeModalWidget()) {
      box->close();
      if (box->isVisible()) break;
    }
    QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
  });
  PlaceOnScreen(*FMain, FMain->size());
  FMain->show();
  const int code = QApplication::exec();
  if (FTrial && code == 0) FTrial->EndedInOrder();
  return code;
}
