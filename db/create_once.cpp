#include "db/create_once.h"

#include "db/client_wait.h"
#include "db/database_error.h"

std::unique_lock<std::timed_mutex> LockAsAWaitForTheServer(std::timed_mutex& mutex) {
  std::unique_lock lock(mutex, std::try_to_lock);
  if (lock.owns_lock()) return lock;
  // Counts as a client call: the window's handlers see a statement waiting.
  TClientWait::TInCall waiting;
  for (;;) {
    switch (TClientWait::Stopped()) {
      case TClientWait::TEnd::Cancelled:
        throw EDatabaseError(QStringLiteral("数据库操作已取消"), 0, TDbFailure::Cancelled);
      case TClientWait::TEnd::TimedOut:
        throw EDatabaseError(QStringLiteral("数据库服务器没有响应"), 0, TDbFailure::NoAnswer);
      case TClientWait::TEnd::None:
        break;
    }
    if (lock.try_lock_for(std::chrono::milliseconds(50))) return lock;
    TClientWait::Pump();
  }
}
