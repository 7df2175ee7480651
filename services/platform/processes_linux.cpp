#include "services/platform/processes.h"

#include <cerrno>

#include <signal.h>

bool ProcessRunning(qint64 pid) {
  if (pid <= 0) return false;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
