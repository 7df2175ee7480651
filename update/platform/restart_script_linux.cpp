#include "update/platform/restart_script.h"

#include "services/errors.h"
#include "services/platform/folders.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>

QString ScriptQuote(const QString& text) {
  QString quoted = text;
  quoted.replace('\'', QStringLiteral("'\\''"));
  return '\'' + quoted + '\'';
}

QString RestartScriptPath(const QString& executable) {
  const quint64 random = QRandomGenerator::system()->generate64();
  return TemporaryFolder() + '/' + QFileInfo(executable).completeBaseName() + '-' +
         QString::number(random, 36) + ".sh";
}

QString RestartScriptText(qint64 pid, const QString& newExecutable, const QString& executable,
                          bool fullScreen) {
  const QString exe = ScriptQuote(executable);
  QString s;
  s += "#!/bin/sh\n";
  // Wait for the running program to end (at most about a minute; after that
  // the move may still succeed, and the old build at worst starts again).
  s += QString("n=0; while kill -0 %1 2>/dev/null && [ $n -lt 300 ]; do sleep 0.2; n=$((n+1)); done\n")
           .arg(pid);
  s += QString("mv -f %1 %2 >/dev/null 2>&1\n").arg(ScriptQuote(newExecutable), exe);
  s += QString("nohup %1 --skip-upgrade%2 </dev/null >/dev/null 2>&1 &\n")
           .arg(exe, fullScreen ? QStringLiteral(" --full-screen") : QString());
  s += "rm -f \"$0\"\n";
  return s;
}

void WriteRestartScript(const QString& path, const QString& text) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) throw EQingheError(QStringLiteral("无法写入更新脚本 %1").arg(path));
  const QByteArray bytes = text.toUtf8();
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n <= 0) {
      ::close(fd);
      throw EQingheError(QStringLiteral("无法写入更新脚本 %1").arg(path));
    }
    done += n;
  }
  ::close(fd);
}

void StartRestartScript(const QString& path) {
  if (!QProcess::startDetached(QStringLiteral("/bin/sh"), {path}))
    throw EQingheError(QStringLiteral("无法启动更新脚本 %1").arg(path));
}
