#include "services/run_log.h"

#include "services/app_identity.h"
#include "services/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TRunLog::TRunLog(const QString& fileName) : FFileName(fileName) {
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  QByteArray path = QFile::encodeName(fileName);
  // Open without truncating first: another running copy that holds the log
  // must not lose it. The exclusive lock plays the part of the share mode
  // that let others read but not write.
  int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    FHeldByAnotherCopy = errno == EWOULDBLOCK;
    ::close(fd);
    return;
  }
  if (::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return;
  }
  FFile = ::fdopen(fd, "wb");
  if (!FFile) ::close(fd);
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
TRunLog* GRunLog = nullptr;
}

void OpenRunLog(const QString& fileName) {
  delete GRunLog;
  GRunLog = new TRunLog(fileName.isEmpty() ? AppConfigDir() + "running.log" : fileName);
  LogInfo(QStringLiteral("程序开始运行"));
}

void CloseRunLog() {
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
