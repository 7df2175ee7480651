#pragma once

#include "app/controls.h"
#include "app/main_window.h"
#include "tests/app/window_driver.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// A gtest fixture around TWindowDriver: the real main window, offscreen,
// without any server, on a private configuration store that a test can preset
// by overriding InitialConfig().
class MainWindowTest : public ::testing::Test {
 protected:
  virtual QStringList InitialConfig() const { return {}; }

  void SetUp() override {
    const QString name =
        QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".cfg";
    D = std::make_unique<TWindowDriver>(name, InitialConfig());
    W = &D->W();
  }
  void TearDown() override { D.reset(); }

  QStringList ListEntries() { return D->Positions(); }

  std::unique_ptr<TWindowDriver> D;
  TfmMain* W = nullptr;
};
