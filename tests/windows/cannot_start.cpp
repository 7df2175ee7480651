// A build that cannot start, as one missing a DLL would end: a line on
// standard error and exit code 3, before any window. Plain Win32, so it runs
// from any folder without a DLL of its own.
#include <windows.h>

int wmain() {
  static const char kText[] = "qinghe.exe: a DLL this build needs is missing\r\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kText, sizeof kText - 1, &written, nullptr);
  return 3;
}
