/*
 * Lowers the process's soft file size limit on construction, and on destruction puts back the old
 * limit first and the SIGXFSZ handler second.
 */
#include "tests/support/test_disk.h"

#include <stdexcept>

TFileSizeLimit::TFileSizeLimit(qint64 bytes) {
  FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
  if (::getrlimit(RLIMIT_FSIZE, &FOld) != 0) throw std::runtime_error("getrlimit failed");
  rlimit lower = FOld;
  lower.rlim_cur = rlim_t(bytes);
  if (::setrlimit(RLIMIT_FSIZE, &lower) != 0) throw std::runtime_error("setrlimit failed");
}

TFileSizeLimit::~TFileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &FOld);
  std::signal(SIGXFSZ, FOldHandler);
}
