#include "services/platform/processes.h"

#include <QFile>

#include <cerrno>
#include <string>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

bool ProcessRunning(qint64 pid) {
  if (pid <= 0) return false;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool ProgramFileRunning(const QString& path) {
  struct stat file {};
  if (::stat(QFile::encodeName(path).constData(), &file) != 0) return false;
  // What each process runs, as the file it was started from (followed even
  // once renamed or removed); other accounts' processes cannot be looked
  // at, and are not the ones asked about.
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool running = false;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    struct stat exe {};
    const std::string link = std::string("/proc/") + e->d_name + "/exe";
    if (::stat(link.c_str(), &exe) == 0 && exe.st_dev == file.st_dev && exe.st_ino == file.st_ino) {
      running = true;
      break;
    }
  }
  ::closedir(proc);
  return running;
}
