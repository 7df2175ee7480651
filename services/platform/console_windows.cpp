#include "services/platform/console.h"

#include <windows.h>

namespace {
bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return GetConsoleMode(h, &mode);
}

// The console of the program that started this one (cmd, PowerShell), as
// this process's standard output and error; INVALID_HANDLE_VALUE when it has
// none (started from the Start menu or the restart script).
HANDLE ParentConsole() {
  // ERROR_ACCESS_DENIED: this process has a console already (Wine gives a
  // window program its parent's).
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
    return INVALID_HANDLE_VALUE;
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
  if (console == INVALID_HANDLE_VALUE) return console;
  // What the C runtime writes from here on reaches the console too.
  SetStdHandle(STD_OUTPUT_HANDLE, console);
  SetStdHandle(STD_ERROR_HANDLE, console);
  std::freopen("CONOUT$", "w", stdout);
  std::freopen("CONOUT$", "w", stderr);
  return console;
}
}  // namespace

void PrintForPerson(std::FILE* stream, const QString& text) {
  HANDLE h = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  const bool none = h == nullptr || h == INVALID_HANDLE_VALUE;
  if (!none && !IsConsole(h)) {  // a file or a pipe
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
    return;
  }
  QString shown = text;
  if (none) {
    h = ParentConsole();
    if (h == INVALID_HANDLE_VALUE) return;
    // cmd has not waited for a window program and has shown its prompt
    // again: the text starts on a line of its own.
    shown.prepend(QStringLiteral("\r\n"));
  }
  // Characters, not bytes: right whatever the console's code page.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\n', QStringLiteral("\r\n"));
  DWORD written = 0;
  WriteConsoleW(h, shown.utf16(), DWORD(shown.size()), &written, nullptr);
}
