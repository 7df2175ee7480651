#include "update/update_trial.h"

#include "services/run_log.h"
#include "update/platform/restart_script.h"

#include <QFile>

const char RestartPreviousVariable[] = "QINGHE_UPDATE_PREVIOUS";
const char RestartFailedVariable[] = "QINGHE_UPDATE_FAILED";

TRestartReport TakeRestartReport() {
  TRestartReport report;
  report.Previous = qEnvironmentVariable(RestartPreviousVariable);
  const QString failed = qEnvironmentVariable(RestartFailedVariable);
  if (!failed.isEmpty()) report.Failed = TBuildId::FromText(failed);
  qunsetenv(RestartPreviousVariable);
  qunsetenv(RestartFailedVariable);
  return report;
}

QString FailedToStartText(const TBuildId& build) {
  return QStringLiteral("新版本 %1 无法启动，已恢复上一版本").arg(build.Version);
}

TUpdateTrial::TUpdateTrial(QString previous, int passAfterMs) : FPrevious(std::move(previous)) {
  FTimer.setSingleShot(true);
  FTimer.setInterval(passAfterMs);
  QObject::connect(&FTimer, &QTimer::timeout, [this] { Pass(); });
}

void TUpdateTrial::WindowShown() {
  if (!Running() || FShown) return;
  FShown = true;
  FTimer.start();
}

void TUpdateTrial::EndedInOrder() {
  if (FShown) Pass();
}

void TUpdateTrial::Pass() {
  if (!Running()) return;
  FPassed = true;
  FTimer.stop();
  // Should the file stay (it cannot be removed), the script would put the
  // previous program back at this build's end: said here, where it shows.
  if (QFile::remove(FPrevious) || !QFile::exists(FPrevious))
    LogInfo(QStringLiteral("新版本启动正常，已删除上一版本：%1").arg(FPrevious));
  else
    LogError(QStringLiteral("无法删除上一版本 %1，程序结束后将恢复上一版本").arg(FPrevious));
}
