#include "db/create_once.h"

#include "db/client_wait.h"
#include "db/database_error.h"
#include "tests/support/start_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(TCreateOnce, TwoThreadsAtOnceCreateOneObject) {
  TCreateOnce<int> once;
  std::atomic<int> creations{0};
  TStartLine start;
  int* seen[2] = {};
  auto use = [&](int slot) {
    start.ArriveAndWait();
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

// The preload creates the object and waits on a server; the window asks for
// it meanwhile. The window's thread must go on serving its events, and a
// close (its cancel flag) or its deadline must end the wait, as for a
// statement of its own; once the creation is done it gets the object.
struct TStopCase {
  const char* Name;
  bool Cancel;  // else a deadline ends the wait
  TDbFailure Expected;
};

class TCreateOnceWhileAnotherCreates : public ::testing::TestWithParam<TStopCase> {};

TEST_P(TCreateOnceWhileAnotherCreates, TheWaitServesThePumpAndEndsLikeAStatement) {
  TCreateOnce<int> once;
  std::promise<void> creating, release;
  std::shared_future<void> released = release.get_future().share();
  std::thread preload([&] {
    once.Get([&] {
      creating.set_value();
      // Bounded, so a wait that cannot end shows as a failure, not a hang.
      released.wait_for(std::chrono::seconds(10));
      return std::make_unique<int>(5);
    });
  });
  creating.get_future().wait();

  std::atomic<bool> cancel{false};
  int pumped = 0;
  {
    TClientWait::TCancelOn cancelOn(cancel);
    TClientWait::TPump pump([&] {
      EXPECT_TRUE(TClientWait::Waiting()) << "a handler must see the window waiting";
      if (++pumped == 3 && GetParam().Cancel) cancel = true;
    });
    std::optional<TClientWait::TDeadline> deadline;
    if (!GetParam().Cancel) deadline.emplace(std::chrono::milliseconds(300));
    try {
      once.Get([] { return std::make_unique<int>(6); });
      ADD_FAILURE() << "the wait did not end";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Failure(), GetParam().Expected) << e.Message().toStdString();
    }
  }
  EXPECT_GE(pumped, 3);
  EXPECT_FALSE(TClientWait::Waiting());

  release.set_value();
  preload.join();
  EXPECT_EQ(once.Get([] { return std::make_unique<int>(6); }), 5);
}

const TStopCase GStopCases[] = {
    {"cancelled", true, TDbFailure::Cancelled},
    {"past_the_deadline", false, TDbFailure::NoAnswer},
};
INSTANTIATE_TEST_SUITE_P(Cases, TCreateOnceWhileAnotherCreates, ::testing::ValuesIn(GStopCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
