/*
 * Limits file growth through RLIMIT_FSIZE and sets file access through the mode bits.
 */
#include "tests/support/test_disk.h"

#include <QFile>

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

bool TFileSizeLimit::Available() { return true; }

TFileSizeLimit::TFileSizeLimit(qint64 bytes) {
  FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  if (::getrlimit(RLIMIT_FSIZE, &old) != 0) throw std::runtime_error("getrlimit failed");
  FOldCurrent = old.rlim_cur;
  FOldMaximum = old.rlim_max;
  rlimit lower = old;
  // Only the soft limit drops; an unprivileged process could not raise a lowered hard limit again.
  lower.rlim_cur = rlim_t(bytes);
  if (::setrlimit(RLIMIT_FSIZE, &lower) != 0) throw std::runtime_error("setrlimit failed");
}

TFileSizeLimit::~TFileSizeLimit() {
  const rlimit old{rlim_t(FOldCurrent), rlim_t(FOldMaximum)};
  ::setrlimit(RLIMIT_FSIZE, &old);
  // Comes after the limit is restored, since the default action of SIGXFSZ ends the process.
  std::signal(SIGXFSZ, FOldHandler);
}

// Group and others change together, the owner's bits stay: 0600 with read becomes 0644.
void ExposeToOthers(const QString& path, bool read, bool write) {
  QFile::Permissions p = QFile::permissions(path) & ~(QFile::ReadOther | QFile::WriteOther |
                                                      QFile::ReadGroup | QFile::WriteGroup);
  if (read) p |= QFile::ReadOther | QFile::ReadGroup;
  if (write) p |= QFile::WriteOther | QFile::WriteGroup;
  QFile::setPermissions(path, p);
}
