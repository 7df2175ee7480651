#include "app/program.h"

#include "app/main_window.h"
#include "db/data_module.h"
#include "db/nwk_detector.h"
#include "services/app_cfg.h"
#include "services/app_identity.h"
#include "services/progress_form.h"
#include "services/run_log.h"
#include "services/update_package.h"

#include <QApplication>

TProgram::TProgram() {
  InitAppConfigDir();
  AppConfig = new TAppConfig;
  fmProgress = new TfmProgress;
  OpenRunLog();
  // What a killed publish or download left beside the executable; a second
  // copy (it cannot hold the run log) leaves it to the first, whose upload
  // may be under way.
  if (RunLog()->IsOpen()) RemoveLeftoverUpdateFiles(QCoreApplication::applicationFilePath());
  fmDM = new TfmDM;
  fmNwkDetector = new TfmNwkDetector;
  QApplication::setApplicationName(ApplicationName);
  QApplication::setApplicationDisplayName(ApplicationName);
  FMain = std::make_unique<TfmMain>();
  fmMain = FMain.get();
}

TProgram::~TProgram() {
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
  FMain->show();
  return QApplication::exec();
}
