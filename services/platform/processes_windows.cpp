#include "services/platform/processes.h"

#include <windows.h>

bool ProcessRunning(qint64 pid) {
  if (pid <= 0 || pid > 0xffffffffLL) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  // A process another account runs cannot be opened, yet it runs.
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
}

bool ProgramFileRunning(const QString&) { return false; }
