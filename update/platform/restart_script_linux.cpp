#include "update/platform/restart_script.h"

#include "services/errors.h"
#include "services/platform/folders.h"
#include "services/platform/processes.h"
#include "services/run_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

QString ScriptQuote(const QString& text) {
  QString quoted = text;
  quoted.replace('\'', QStringLiteral("'\\''"));
  return '\'' + quoted + '\'';
}

namespace {
QString ScriptPrefix(const QString& executable) {
  return QFileInfo(executable).completeBaseName() + '-';
}
}  // namespace

QString RestartScriptPath(const QString& executable, qint64 pid) {
  const quint64 random = QRandomGenerator::system()->generate64();
  return TemporaryFolder() + '/' + ScriptPrefix(executable) + QString::number(pid) + '-' +
         QString::number(random, 36) + ".sh";
}

void RemoveLeftoverRestartScripts(const QString& executable) {
  const QDir temp(TemporaryFolder());
  const QRegularExpression name(QStringLiteral("^%1([0-9]+)-[0-9a-z]+\\.sh$")
                                    .arg(QRegularExpression::escape(ScriptPrefix(executable))));
  for (const QFileInfo& f : temp.entryInfoList({ScriptPrefix(executable) + "*.sh"}, QDir::Files)) {
    const QRegularExpressionMatch m = name.match(f.fileName());
    // Only this account's own: another's is not ours to judge (and /tmp
    // would not let us).
    if (!m.hasMatch() || f.ownerId() != ::getuid() || ProcessRunning(m.captured(1).toLongLong()))
      continue;
    if (QFile::remove(f.filePath()))
      LogInfo(QStringLiteral("删除上次未完成的更新脚本：%1").arg(f.filePath()));
  }
}

QString RestartScriptText(const TRestartPlan& plan) {
  const QString args = plan.FullScreen ? QStringLiteral(" --skip-upgrade --full-screen")
                                       : QStringLiteral(" --skip-upgrade");
  const auto run = [&](const QString& program) {
    return QStringLiteral("nohup \"%1\"%2 </dev/null >/dev/null 2>&1 &").arg(program, args);
  };
  const QString poll = QString::number(std::max(1, plan.PollMs) / 1000.0, 'f', 3);
  const int polls = std::max(1, plan.TrialMs / std::max(1, plan.PollMs));
  // One step a line: whichever line the script is killed after, the
  // installed program is as it was, or is the new build that passed.
  QStringList lines;
  lines << QStringLiteral("#!/bin/sh")
        // The shell has the script open: it can go at once, and no run
        // leaves it.
        << QStringLiteral("rm -f \"$0\"")
        << QStringLiteral("exe=%1; new=%2").arg(ScriptQuote(plan.Executable), ScriptQuote(plan.NewExecutable))
        // Wait for the running program to end (at most about a minute).
        << QStringLiteral("n=0; while kill -0 %1 2>/dev/null && [ $n -lt 300 ]; do sleep 0.2; "
                          "n=$((n+1)); done")
               .arg(plan.Pid)
        << QStringLiteral("if [ ! -f \"$new\" ]; then %1 exit 0; fi").arg(run("$exe"))
        // The new build on trial, from its download.
        << QStringLiteral("%1=\"$new\" %2=\"$exe\" %3")
               .arg(QLatin1String(RestartTrialVariable), QLatin1String(RestartInstallVariable),
                    run("$new"))
        << QStringLiteral("trial=$!")
        // It has TrialMs to take its place; a build that hangs, before its
        // window or after, is ended.
        << QStringLiteral("(n=0; while [ -e \"$new\" ] && [ $n -lt %1 ]; do sleep %2; n=$((n+1)); "
                          "done; [ -e \"$new\" ] && kill -9 $trial) </dev/null >/dev/null 2>&1 &")
               .arg(polls)
               .arg(poll)
        << QStringLiteral("watcher=$!")
        << QStringLiteral("wait $trial")
        << QStringLiteral("kill $watcher 2>/dev/null")
        // Moved into place: it passed, whatever became of it since.
        << QStringLiteral("[ -e \"$new\" ] || exit 0")
        // Ended without: it cannot start. The installed program, untouched,
        // starts again and says so.
        << QStringLiteral("rm -f \"$new\"")
        << QStringLiteral("%1=%2 %3")
               .arg(QLatin1String(RestartFailedVariable), ScriptQuote(plan.FailedBuild), run("$exe"));
  return lines.join('\n') + '\n';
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
