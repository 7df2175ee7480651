// Starts the command line it is given as cmd or PowerShell start a window
// program: in the console this helper runs in, but with no standard handles
// (nothing redirected). Waits for it and returns its exit code. Plain Win32,
// so it runs from any folder without a DLL.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  std::wstring commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += L' ';
    commandLine += L'"' + std::wstring(argv[i]) + L'"';
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;  // all three null
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi))
    return 100;
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 101;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return int(code);
}
