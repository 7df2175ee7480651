#include "app/program.h"

#include "app/close_on_terminate.h"
#include "app/main_window.h"
#include "db/client_wait.h"
#include "db/data_module.h"
#include "db/nwk_detector.h"
#include "services/app_cfg.h"
#include "services/app_identity.h"
#include "services/progress_form.h"
#include "services/run_log.h"

#include <QApplication>

TProgram::TProgram() {
  InitAppConfigDir();
  AppConfig = new TAppConfig;
  fmProgress = new TfmProgress;
  OpenRunLog();
  fmDM = new TfmDM;
  fmNwkDetector = new TfmNwkDetector;
  QApplication::setApplicationName(ApplicationName);
  QApplication::setApplicationDisplayName(ApplicationName);
  FMain = std::make_unique<TfmMain>();
  fmMain = FMain.get();
}

TProgram::~TProgram() {
  // The end must not wait on a server that does not answer: whatever the
  // connections still send (the last commits) gets a second altogether.
  TClientWait::TDeadline ending(std::chrono::seconds(1));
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
  CloseOnTerminateRequest(FMain.get());
  FMain->show();
  return QApplication::exec();
}
