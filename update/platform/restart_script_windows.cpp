#include "update/platform/restart_script.h"

#include "services/errors.h"
#include "services/platform/folders.h"
#include "services/platform/processes.h"
#include "services/run_log.h"
#include "update/platform/code_page_windows.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <string>

#include <windows.h>

QString ScriptQuote(const QString& text) {
  QString quoted = QDir::toNativeSeparators(text);
  quoted.replace('%', QStringLiteral("%%"));
  quoted.replace('"', QStringLiteral("\"\""));
  return '"' + quoted + '"';
}

namespace {
// The script's name holds nothing the command interpreter could read as
// syntax: it is started, and starts itself, by its bare name.
QString ScriptPrefix(const QString& executable) {
  QString name = QFileInfo(executable).completeBaseName();
  name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")));
  if (name.isEmpty()) name = QStringLiteral("qinghe");
  return name + '-';
}

// A batch file runs as long as the trial and its waits (a few minutes at
// most); one this old whose writer has ended is left over.
constexpr qint64 kScriptLifeSeconds = 3600;
}  // namespace

QString RestartScriptPath(const QString& executable, qint64 pid) {
  const quint64 random = QRandomGenerator::system()->generate64();
  return TemporaryFolder() + '/' + ScriptPrefix(executable) + QString::number(pid) + '-' +
         QString::number(random, 36) + ".bat";
}

void RemoveLeftoverRestartScripts(const QString& executable) {
  const QDir temp(TemporaryFolder());
  const QRegularExpression name(QStringLiteral("^%1([0-9]+)-[0-9a-z]+\\.bat$")
                                    .arg(QRegularExpression::escape(ScriptPrefix(executable))),
                                QRegularExpression::CaseInsensitiveOption);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const QFileInfo& f : temp.entryInfoList({ScriptPrefix(executable) + "*.bat"}, QDir::Files)) {
    const QRegularExpressionMatch m = name.match(f.fileName());
    if (!m.hasMatch() || ProcessRunning(m.captured(1).toLongLong())) continue;
    const qint64 age = f.lastModified().toUTC().secsTo(now);
    if (age >= 0 && age < kScriptLifeSeconds) continue;  // may still run
    if (QFile::remove(f.filePath()))
      LogInfo(QStringLiteral("删除上次未完成的更新脚本：%1").arg(f.filePath()));
  }
}

QString RestartScriptText(const TRestartPlan& plan) {
  // cmd has no wait for a process: Windows keeps a running program's file
  // from being opened for writing, so a file that opens for appending
  // (nothing is written) is no longer run; and a program of a unique file
  // name is ended by that name.
  const QString exe = ScriptQuote(plan.Executable);
  const QString download = ScriptQuote(plan.NewExecutable);
  const QString image = ScriptQuote(QFileInfo(plan.NewExecutable).fileName());
  const QString args = plan.FullScreen ? QStringLiteral(" --skip-upgrade --full-screen")
                                       : QStringLiteral(" --skip-upgrade");
  const int seconds = std::max(1, plan.TrialMs / 1000);
  // set "NAME=value": the quotes keep cmd's special characters of a path
  // plain text; the value is the quoted path without its own quotes.
  const auto setVariable = [](const char* name, const QString& quoted) {
    return QStringLiteral("set \"%1=%2").arg(QLatin1String(name), quoted.mid(1));
  };
  const auto notRun = [](const QString& file) {
    return QStringLiteral("2>nul (>>%1 (call )) && ").arg(file);
  };
  QStringList lines;
  lines << QStringLiteral("@echo off")
        // "!" stays plain text even where delayed expansion is the default.
        << QStringLiteral("setlocal DisableDelayedExpansion")
        << QStringLiteral("if \"%~1\"==\"watch\" goto watch")
        // About a second for the program to end, then up to a minute more.
        << QStringLiteral("set n=0")
        << QStringLiteral(":wait")
        << QStringLiteral("ping 127.0.0.1 -n 2 -w 1000 > nul")
        << QStringLiteral("if not exist %1 goto ended").arg(exe)
        << notRun(exe) + QStringLiteral("goto ended")
        << QStringLiteral("set /a n+=1")
        << QStringLiteral("if %n% lss 60 goto wait")
        << QStringLiteral(":ended")
        << QStringLiteral("if not exist %1 goto old").arg(download)
        // The new build on trial from its download; a second cmd running
        // this script ends it if it has not passed in time.
        << QStringLiteral("start \"\" /B cmd /D /C %~nx0 watch")
        << setVariable(RestartTrialVariable, download)
        << setVariable(RestartInstallVariable, exe)
        << QStringLiteral("start \"\" /B /WAIT %1%2").arg(download, args)
        << QStringLiteral("set \"%1=\"").arg(QLatin1String(RestartTrialVariable))
        << QStringLiteral("set \"%1=\"").arg(QLatin1String(RestartInstallVariable))
        // Moved over the installed program: it passed, whatever became of
        // it since.
        << QStringLiteral("if not exist %1 goto done").arg(download)
        // It ended without: it cannot start. Its file may stay locked a
        // moment after it ended.
        << QStringLiteral("set n=0")
        << QStringLiteral(":remove")
        << QStringLiteral("del /F %1 > nul 2>&1").arg(download)
        << QStringLiteral("if not exist %1 goto failed").arg(download)
        << QStringLiteral("set /a n+=1")
        << QStringLiteral("if %n% geq 30 goto failed")
        << QStringLiteral("ping 127.0.0.1 -n 2 -w 1000 > nul")
        << QStringLiteral("goto remove")
        << QStringLiteral(":failed")
        << QStringLiteral("set \"%1=%2\"")
               .arg(QLatin1String(RestartFailedVariable),
                    QString(plan.FailedBuild).remove(QRegularExpression("[^A-Za-z0-9-]")))
        // The installed program, untouched, starts again.
        << QStringLiteral(":old")
        << QStringLiteral("start \"\" /B %1%2").arg(exe, args)
        << QStringLiteral(":done")
        << QStringLiteral("start \"\" /B cmd /C del \"%~f0\" & exit /B")
        // The watch: the trial is over once the download has gone (passed,
        // or removed after it ended); a build still on trial when its time
        // is up hangs, and is ended.
        << QStringLiteral(":watch")
        << QStringLiteral("set n=0")
        << QStringLiteral(":watching")
        << QStringLiteral("ping 127.0.0.1 -n 2 -w 1000 > nul")
        << QStringLiteral("if not exist %1 exit /B").arg(download)
        << QStringLiteral("set /a n+=1")
        << QStringLiteral("if %n% lss %1 goto watching").arg(seconds)
        << QStringLiteral("taskkill /F /IM %1 > nul 2>&1").arg(image)
        << QStringLiteral("exit /B");
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

std::optional<QByteArray> InCodePage(const QString& text, UINT codePage, TWideToMultiByte convert) {
  if (text.isEmpty()) return QByteArray();
  const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
  const int length = int(text.size());
  // No best fit where the code page allows the flag. UTF-8, GB18030 and a
  // few others refuse it (ERROR_INVALID_FLAGS) and must be given 0; none is
  // given a used-default pointer, which UTF-8 refuses too. Whatever was
  // replaced shows when the bytes are converted back.
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  int n = convert(codePage, flags, wide, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    n = convert(codePage, flags, wide, length, nullptr, 0, nullptr, nullptr);
  }
  if (n <= 0) return std::nullopt;
  QByteArray bytes(n, '\0');
  if (convert(codePage, flags, wide, length, bytes.data(), n, nullptr, nullptr) != n)
    return std::nullopt;
  // Back to UTF-16: a default character ('?', or U+FFFD for a lone
  // surrogate in UTF-8) does not come back as what it replaced.
  DWORD backFlags = MB_ERR_INVALID_CHARS;
  int m = MultiByteToWideChar(codePage, backFlags, bytes.constData(), n, nullptr, 0);
  if (m <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    backFlags = 0;
    m = MultiByteToWideChar(codePage, backFlags, bytes.constData(), n, nullptr, 0);
  }
  if (m != length) return std::nullopt;
  std::wstring back(size_t(m), L'\0');
  MultiByteToWideChar(codePage, backFlags, bytes.constData(), n, back.data(), m);
  if (back.compare(0, back.size(), wide, size_t(length)) != 0) return std::nullopt;
  return bytes;
}

void WriteRestartScript(const QString& path, const QString& text) {
  WriteRestartScriptIn(path, text, GetOEMCP());
}

void WriteRestartScriptIn(const QString& path, const QString& text, UINT codePage) {
  // In the console's code page, which cmd reads a batch file in; a path it
  // cannot hold would reach cmd changed, so the script is refused instead.
  const std::optional<QByteArray> bytes = InCodePage(text, codePage);
  if (!bytes)
    throw EQingheError(
        QStringLiteral("更新脚本中的路径无法用控制台代码页 %1 表示：%2").arg(codePage).arg(path));
  // CREATE_NEW: never a file (or a link) someone else placed at the name.
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                         GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw EQingheError(QStringLiteral("无法写入更新脚本 %1").arg(path));
  DWORD written = 0;
  const bool ok = WriteFile(h, bytes->constData(), DWORD(bytes->size()), &written, nullptr) &&
                  written == DWORD(bytes->size());
  CloseHandle(h);
  if (!ok) {
    DeleteFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
    throw EQingheError(QStringLiteral("无法写入更新脚本 %1").arg(path));
  }
}

void StartRestartScript(const QString& path) {
  // cmd reads % and & even in a quoted command line; the script is started
  // by its bare name from its own folder, so no path passes through that.
  const QFileInfo script(path);
  std::wstring command = L"cmd.exe /D /C " + script.fileName().toStdWString();
  const std::wstring folder = QDir::toNativeSeparators(script.absolutePath()).toStdWString();
  wchar_t system[MAX_PATH];
  const UINT len = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring cmd = std::wstring(system, len) + L"\\cmd.exe";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(cmd.c_str(), command.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, folder.c_str(), &si,
                      &pi))
    throw EQingheError(QStringLiteral("无法启动更新脚本 %1").arg(path));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}
