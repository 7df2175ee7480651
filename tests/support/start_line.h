#pragma once

#include <condition_variable>
#include <mutex>

// The threads wait here until all of them (two unless told) have arrived,
// then run at once.
// A mutex and condition variable rather than std::barrier: ThreadSanitizer
// cannot see through the barrier's waiting, and the MinGW build's barrier
// (GCC 12's atomic wait without a futex) was seen to miss its wake-up and
// hang under Wine.
class TStartLine {
 public:
  explicit TStartLine(int parties = 2) : FParties(parties) {}
  void ArriveAndWait() {
    std::unique_lock lock(FMutex);
    if (++FArrived == FParties)
      FCv.notify_all();
    else
      FCv.wait(lock, [this] { return FArrived >= FParties; });
  }

 private:
  const int FParties;
  std::mutex FMutex;
  std::condition_variable FCv;
  int FArrived = 0;
};
