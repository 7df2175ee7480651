#include "services/run_log.h"

#include <gtest/gtest.h>

TEST(RunLog, Placeholder) { EXPECT_TRUE(TRunLog::FormatLine("x", "Info", "m").startsWith(" [")); }
