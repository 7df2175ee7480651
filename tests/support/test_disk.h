#pragma once

#include <QString>
#include <QtGlobal>

// While it lives, no file of this process can grow beyond `bytes`: a write
// past that size fails (EFBIG) the way it fails on a full disk, after the
// bytes that still fit. Needs no mount and no privilege; the process ignores
// SIGXFSZ meanwhile so the failure comes back as an error code.
class TFileSizeLimit {
 public:
  // False where the system has no per-process file size limit (Windows):
  // the full-disk tests are skipped there.
  static bool Available();

  explicit TFileSizeLimit(qint64 bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  quint64 FOldCurrent = 0;
  quint64 FOldMaximum = 0;
  void (*FOldHandler)(int) = nullptr;
};

// Gives everybody else the rights to read and/or write the file, or takes
// them away, the system's own way: the mode bits on Linux, the access list
// (owner full, Everyone as asked) on Windows.
void ExposeToOthers(const QString& path, bool read, bool write);
