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

QString RestartScriptText(const TRestartPlan& plan) {
  const QString args = plan.FullScreen ? QStringLiteral(" --skip-upgrade --full-screen")
                                       : QStringLiteral(" --skip-upgrade");
  const QString run = QStringLiteral("nohup \"$exe\"%1 </dev/null >/dev/null 2>&1").arg(args);
  QString s;
  s += "#!/bin/sh\n";
  // The shell has the script open: it can go at once, and no run leaves it.
  s += "rm -f \"$0\"\n";
  // Wait for the running program to end (at most about a minute; after that
  // the move may still succeed, and the old build at worst starts again).
  s += QString("n=0; while kill -0 %1 2>/dev/null && [ $n -lt 300 ]; do sleep 0.2; n=$((n+1)); done\n")
           .arg(plan.Pid);
  s += QString("exe=%1; new=%2; previous=%3\n")
           .arg(ScriptQuote(plan.Executable), ScriptQuote(plan.NewExecutable),
                ScriptQuote(plan.Previous));
  // The program as it was stays beside the new one (a second name for the
  // same file, or a copy) until the new one has shown it can start.
  s += "if [ -f \"$new\" ] && { ln -f \"$exe\" \"$previous\" 2>/dev/null || "
       "cp -pf \"$exe\" \"$previous\" 2>/dev/null; }; then\n";
  s += "  if mv -f \"$new\" \"$exe\" 2>/dev/null; then\n";
  s += QString("    %1=\"$previous\" %2\n").arg(QLatin1String(RestartPreviousVariable), run);
  s += "    [ -e \"$previous\" ] || exit 0\n";
  // Ended before it removed the file: it cannot start. The previous
  // program goes back and says so.
  s += "    mv -f \"$previous\" \"$exe\"\n";
  s += QString("    %1=%2 %3 &\n")
           .arg(QLatin1String(RestartFailedVariable), ScriptQuote(plan.FailedBuild), run);
  s += "    exit 0\n";
  s += "  fi\n";
  s += "  rm -f \"$previous\"\n";
  s += "fi\n";
  s += run + " &\n";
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
