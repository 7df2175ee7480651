#pragma once

#include <functional>
#include <memory>
#include <mutex>

// One process-wide object created on first use and kept for the rest of the
// run. The connecting thread and the user-interface thread may ask for it at
// the same moment: the first caller creates it while holding the mutex, so
// the other waits and then gets the finished object; nobody ever sees one
// half built. A creation that fails (throws) leaves nothing and the next call
// tries again.
//
// After creation the object is only read (or grown) on the user-interface
// thread; the cache does not guard the object itself.
template <class T>
class TFirstUseCache {
 public:
  using TFactory = std::function<std::unique_ptr<T>()>;

  explicit TFirstUseCache(TFactory create) : FCreate(std::move(create)) {}

  T& Get() {
    std::lock_guard lock(FMutex);
    if (!FObject) FObject = FCreate();
    return *FObject;
  }

  bool Exists() const {
    std::lock_guard lock(FMutex);
    return FObject != nullptr;
  }

  // Frees the object; the next Get creates it again. Tests only: the program
  // keeps each object until it ends.
  void Reset() {
    std::lock_guard lock(FMutex);
    FObject.reset();
  }

 private:
  TFactory FCreate;
  mutable std::mutex FMutex;
  std::unique_ptr<T> FObject;
};
