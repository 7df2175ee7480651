// Program start: the process-wide objects in their fixed order, the main
// window, the event loop, and their end in reverse order.
#include "app/main_window.h"
#include "labels/fonts.h"
#include "labels/sheet_layout.h"
#include "services/app_cfg.h"
#include "services/app_identity.h"
#include "services/progress_form.h"
#include "services/run_log.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  KeepFreedMemoryForPrinting();
  QApplication app(argc, argv);
  RegisterFontSubstitutions();

  InitAppConfigDir();
  AppConfig = new TAppConfig;
  fmProgress = new TfmProgress;
  OpenRunLog();

  QApplication::setApplicationName(ApplicationName);
  QApplication::setApplicationDisplayName(ApplicationName);
  int rc = 0;
  {
    TfmMain window;
    fmMain = &window;
    window.show();
    rc = app.exec();
  }

  delete fmProgress;
  fmProgress = nullptr;
  CloseRunLog();
  AppConfig->Save();
  delete AppConfig;
  AppConfig = nullptr;
  return rc;
}
