#pragma once

#include <QtGlobal>

#include <sys/resource.h>

#include <csignal>

// While it lives, no file of this process can grow beyond `bytes`: a write
// past that size fails (EFBIG) the way it fails on a full disk, after the
// bytes that still fit. Needs no mount and no privilege; the process ignores
// SIGXFSZ meanwhile so the failure comes back as an error code.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(qint64 bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
};
