#pragma once

#include <memory>
#include <mutex>

// Takes the lock of a creation that another thread may be running. That
// thread waits for its servers; this one waits for it as it would for a
// server itself: the user-interface thread serves its window meanwhile (a
// close is heard), and the wait ends with the error a statement would give
// when this thread's waits are cancelled or its deadline passes.
std::unique_lock<std::timed_mutex> LockAsAWaitForTheServer(std::timed_mutex& mutex);

// A process-wide object created on first use by whichever thread asks first
// (the connecting thread's preload or the user-interface thread), exactly
// once: the creation runs with a lock held, so a second caller waits for it
// and then gets the same object; a creation that fails leaves nothing behind
// and the next call tries again.
//
// The creation must not ask the same guard again (it would wait for itself),
// nor wait for the thread that may be waiting here.
template <class T>
class TCreateOnce {
 public:
  // create: a callable returning std::unique_ptr<T> (or raising).
  template <class F>
  T& Get(F&& create) {
    const auto lock = LockAsAWaitForTheServer(FMutex);
    if (!FValue) FValue = create();
    return *FValue;
  }
  // The object when it exists, without creating it.
  T* Peek() {
    std::lock_guard lock(FMutex);
    return FValue.get();
  }
  // Frees the object (process end, tests).
  void Reset() {
    std::lock_guard lock(FMutex);
    FValue.reset();
  }

 private:
  std::timed_mutex FMutex;
  std::unique_ptr<T> FValue;
};
