#pragma once

#include <QtGlobal>

#include <chrono>

// Milliseconds since it was made, on the steady clock: how long a wait took,
// for the figures the tests print.
class TStopwatch {
 public:
  qint64 Ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 FStart)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};
