#pragma once

#include <condition_variable>
#include <mutex>

// Both threads wait here until the other has arrived, then run at once.
// A mutex and condition variable rather than std::barrier: ThreadSanitizer
// cannot see through the barrier's waiting, and the MinGW build's barrier
// (GCC 12's atomic wait without a futex) was seen to miss its wake-up and
// hang under Wine.
class TStartLine {
 public:
  void ArriveAndWait() {
    std::unique_lock lock(FMutex);
    if (++FArrived == 2)
      FCv.notify_all();
    else
      FCv.wait(lock, [this] { return FArrived == 2; });
  }

 private:
  std::mutex FMutex;
  std::condition_variable FCv;
  int FArrived = 0;
};
