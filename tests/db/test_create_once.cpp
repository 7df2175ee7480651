#include "db/create_once.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(TCreateOnce, TwoThreadsAtOnceCreateOneObject) {
  TCreateOnce<int> once;
  std::atomic<int> creations{0};
  std::barrier start(2);
  int* seen[2] = {};
  auto use = [&](int slot) {
    start.arrive_and_wait();
    seen[slot] = &once.Get([&] {
      ++creations;
      // Long enough for the other thread to arrive while this one creates.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return std::make_unique<int>(42);
    });
  };
  std::thread a(use, 0), b(use, 1);
  a.join();
  b.join();
  EXPECT_EQ(creations.load(), 1);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(*seen[0], 42);
}

TEST(TCreateOnce, FailedCreationLeavesNothingAndIsRetried) {
  TCreateOnce<int> once;
  EXPECT_THROW(once.Get([]() -> std::unique_ptr<int> { throw std::runtime_error("load failed"); }),
               std::runtime_error);
  EXPECT_EQ(once.Peek(), nullptr);
  EXPECT_EQ(once.Get([] { return std::make_unique<int>(7); }), 7);
  EXPECT_EQ(once.Get([] { return std::make_unique<int>(8); }), 7);
}

}  // namespace
