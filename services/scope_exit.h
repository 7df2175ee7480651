#pragma once

#include <functional>
#include <utility>

// Runs its action when the scope ends, also when an exception leaves it:
// the clean-ups that must happen "whatever happened" (redrawing resumed, a
// temporary file removed, the progress window hidden).
class TOnExit {
 public:
  explicit TOnExit(std::function<void()> action) : FAction(std::move(action)) {}
  ~TOnExit() {
    if (FAction) FAction();
  }
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;

 private:
  std::function<void()> FAction;
};
