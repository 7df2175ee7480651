#include "services/app_cfg.h"
#include "tests/support/test_paths.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(AppConfig, Placeholder) { EXPECT_EQ(TAppConfig::RealToText(100), "100"); }
