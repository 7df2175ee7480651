#include "services/clock.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {
std::mutex GClockMutex;
std::function<QDateTime()> GNow;
}  // namespace

QDateTime TClock::Now() {
  std::lock_guard lock(GClockMutex);
  return GNow ? GNow() : QDateTime::currentDateTime();
}

void TClock::Set(std::function<QDateTime()> now) {
  std::lock_guard lock(GClockMutex);
  GNow = std::move(now);
}

qint64 TClock::LocalUnixSeconds() { return LocalUnixSeconds(Now()); }

qint64 TClock::LocalUnixSeconds(const QDateTime& local) {
  QDateTime asUtc(local.date(), local.time(), Qt::UTC);
  qint64 ms = asUtc.toMSecsSinceEpoch();
  // Round half away from zero, so times before 1970 round like those after it.
  return ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
}
