#pragma once

#include <QDateTime>

#include <functional>

// The program's idea of "now" for the run log and the keep-alive. Tests set
// it to walk time forward without waiting. Any thread may call Now; Set only
// from a test, before the threads that read it run.
class TClock {
 public:
  static QDateTime Now();
  static void Set(std::function<QDateTime()> now);  // empty restores the system clock
  // Whole seconds since 1970-01-01 00:00:00 of the local date and time read
  // as if it were UTC, rounded to the nearest second (the unit of the
  // connections' last-execute times).
  static qint64 LocalUnixSeconds();
  static qint64 LocalUnixSeconds(const QDateTime& local);
};
