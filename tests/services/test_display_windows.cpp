#include "services/platform/display.h"

#include <gtest/gtest.h>

// A Windows desktop session always has its display, whatever the environment.
TEST(DisplayWindows, AlwaysThere) {
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");
  EXPECT_TRUE(WhyNoDisplay(TDisplayChoice{}).isEmpty());
  EXPECT_TRUE(WhyNoDisplay(TDisplayChoice{"windows", ""}).isEmpty());
}
