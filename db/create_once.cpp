/*
 * Takes a free mutex at once, and otherwise tries it in timed slices inside a client wait.
 */
#include "db/create_once.h"

#include "db/client_wait.h"

#include <QString>

std::unique_lock<std::timed_mutex> LockAsAWaitForTheServer(std::timed_mutex& mutex) {
  std::unique_lock lock(mutex, std::try_to_lock);
  if (lock.owns_lock()) return lock;
  // The lock stays with this thread once a slice returns true.
  TClientWait::WaitBeside([&](auto slice) { return lock.try_lock_for(slice); },
                          QStringLiteral("数据库操作已取消"),
                          QStringLiteral("数据库服务器没有响应"));
  return lock;
}
