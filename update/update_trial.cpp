#include "update/update_trial.h"

#include "services/platform/files.h"
#include "services/run_log.h"
#include "update/update_package.h"
#include "update/platform/restart_script.h"

#include <QCoreApplication>
#include <QFile>

const char RestartTrialVariable[] = "QINGHE_UPDATE_TRIAL";
const char RestartInstallVariable[] = "QINGHE_UPDATE_INSTALL";
const char RestartFailedVariable[] = "QINGHE_UPDATE_FAILED";
const char RestartPreviousVariable[] = "QINGHE_UPDATE_PREVIOUS";

TRestartReport TakeRestartReport() {
  TRestartReport report;
  report.Trial = qEnvironmentVariable(RestartTrialVariable);
  report.Install = qEnvironmentVariable(RestartInstallVariable);
  if (report.Trial.isEmpty() || report.Install.isEmpty()) {
    report.Trial.clear();
    report.Install.clear();
  }
  report.Previous = qEnvironmentVariable(RestartPreviousVariable);
  const QString failed = qEnvironmentVariable(RestartFailedVariable);
  if (!failed.isEmpty()) report.Failed = TBuildId::FromText(failed);
  for (const char* name : {RestartTrialVariable, RestartInstallVariable, RestartPreviousVariable,
                           RestartFailedVariable})
    qunsetenv(name);
  return report;
}

QString FailedToStartText(const TBuildId& build) {
  return QStringLiteral("新版本 %1 无法启动，已恢复上一版本").arg(build.Version);
}

TUpdateTrial::TUpdateTrial(const TRestartReport& report, int passAfterMs)
    : FTrial(report.Trial), FInstall(report.Install), FPrevious(report.Previous) {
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
  if (!FTrial.isEmpty()) {
    // One rename: the installed program is the old build or this one, never
    // neither, and the script, which waits for the download to go, is done.
    QString error;
    if (RenameOver(FTrial, FInstall, &error)) {
      LogInfo(QStringLiteral("新版本启动正常，已替换上一版本：%1").arg(FInstall));
      return;
    }
    // The installed program is held (another copy runs it on Windows): this
    // build stays a download of this copy, which the next start removes,
    // and the next update tries again. The script must not end it.
    const QString mine =
        FileOfThisCopy(FInstall, QStringLiteral(".newer"), QCoreApplication::applicationPid());
    QString kept;
    RenameOver(FTrial, mine, &kept);
    LogError(QStringLiteral("新版本启动正常，但无法替换上一版本 %1（%2），下次启动时重新更新")
                 .arg(FInstall, error));
    return;
  }
  // Should the file stay (it cannot be removed), the script would put the
  // previous program back at this build's end: said here, where it shows.
  if (QFile::remove(FPrevious) || !QFile::exists(FPrevious))
    LogInfo(QStringLiteral("新版本启动正常，已删除上一版本：%1").arg(FPrevious));
  else
    LogError(QStringLiteral("无法删除上一版本 %1，程序结束后将恢复上一版本").arg(FPrevious));
}
