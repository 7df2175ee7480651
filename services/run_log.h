#pragma once

#include <QString>

#include <cstdio>
#include <mutex>

// "running.log" in the configuration folder, rewritten at every start. One
// line per entry: " [yyyy-mm-dd hh:nn:ss.zzz Type] message" + CR LF, written
// at once. Any thread may write; a mutex keeps two threads' entries from
// interleaving inside a line.
class TRunLog {
 public:
  // Opens (truncating) the file; when that fails the log stays closed and
  // every entry is silently dropped.
  explicit TRunLog(const QString& fileName);
  ~TRunLog();

  bool IsOpen() const { return FFile != nullptr; }
  // The file could not be had because another running copy of the program
  // holds it.
  bool HeldByAnotherCopy() const { return FHeldByAnotherCopy; }
  const QString& FileName() const { return FFileName; }
  void Write(const char* type, const QString& message);

  // The whole line of one entry, CR LF included.
  static QByteArray FormatLine(const QString& timeStamp, const char* type, const QString& message);

 private:
  QString FFileName;
  std::FILE* FFile = nullptr;
  bool FHeldByAnotherCopy = false;
  std::mutex FMutex;
};

// The process-wide log, opened at start ("程序开始运行") and closed at exit
// ("程序结束运行"). The free functions do nothing while it is not open.
void OpenRunLog(const QString& fileName = QString());  // default AppConfigDir() + "running.log"
void CloseRunLog();
TRunLog* RunLog();

void LogInfo(const QString& message);
void LogWarning(const QString& message);
void LogError(const QString& message);
// Statement and transaction notes go here and are discarded, as they always
// were; the call sites stay so a developer can switch them on in one place.
void LogDebug(const QString& message);
