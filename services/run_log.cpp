/*
 * Keeps one process-wide log behind free functions that pass their message to TRunLog::Write,
 * which formats a line and writes and flushes it under a mutex. OpenRunLog must come first; until
 * then, and after CloseRunLog, messages are dropped.
 */
#include "services/run_log.h"

#include "services/app_identity.h"
#include "services/clock.h"
#include "services/platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TRunLog::TRunLog(const QString& fileName) : FFileName(fileName) {
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  FFile = OpenLogExclusively(fileName, FHeldByAnotherCopy);
}

TRunLog::~TRunLog() {
  if (FFile) std::fclose(FFile);
}

QByteArray TRunLog::FormatLine(const QString& timeStamp, const char* type, const QString& message) {
  // "%s [%s %s] %s%s" with an empty source tag: every line starts with a blank.
  return (QString(" [") + timeStamp + ' ' + QLatin1String(type) + "] " + message + "\r\n").toUtf8();
}

void TRunLog::Write(const char* type, const QString& message) {
  if (!FFile) return;
  QByteArray line =
      FormatLine(TClock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), type, message);
  std::lock_guard lock(FMutex);
  // A failed write loses this entry only; logging goes on.
  if (std::fwrite(line.constData(), 1, line.size(), FFile) == size_t(line.size()))
    std::fflush(FFile);
  else
    std::clearerr(FFile);
}

namespace {
// The mutex inside TRunLog guards the file, not this pointer, so opening and closing must not
// overlap with logging on other threads.
TRunLog* GRunLog = nullptr;
}

void OpenRunLog(const QString& fileName) {
  // The old log is closed before the new one opens, as both may name the same file.
  delete GRunLog;
  GRunLog = new TRunLog(fileName.isEmpty() ? AppConfigDir() + "running.log" : fileName);
  LogInfo(QStringLiteral("程序开始运行"));
}

void CloseRunLog() {
  // Written while the log still exists; after the delete it would be dropped.
  LogInfo(QStringLiteral("程序结束运行"));
  delete GRunLog;
  GRunLog = nullptr;
}

TRunLog* RunLog() { return GRunLog; }

void LogInfo(const QString& message) {
  if (GRunLog) GRunLog->Write("Info", message);
}
void LogWarning(const QString& message) {
  if (GRunLog) GRunLog->Write("Warning", message);
}
void LogError(const QString& message) {
  if (GRunLog) GRunLog->Write("Error", message);
}
void LogDebug(const QString&) {}
