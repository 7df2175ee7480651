#pragma once

#include "app/controls.h"
#include "app/main_window.h"
#include "services/app_cfg.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_ui.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The real main window, offscreen, without any server, on a private
// configuration store whose lines a test can preset. Dialogs are answered by
// TTestUi.
class MainWindowTest : public ::testing::Test {
 protected:
  // Lines of the configuration file before the window is shown.
  virtual QStringList InitialConfig() const { return {}; }

  void SetUp() override {
    FCfgFile = TestTempDir() + "/window-cfg/" +
               QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               ".cfg";
    QDir().mkpath(TestTempDir() + "/window-cfg");
    QFile::remove(FCfgFile);
    if (!InitialConfig().isEmpty()) {
      QFile f(FCfgFile);
      if (f.open(QIODevice::WriteOnly)) f.write(InitialConfig().join("\r\n").toUtf8() + "\r\n");
    }
    AppConfig = new TAppConfig(FCfgFile);
    W = std::make_unique<TfmMain>(TfmMain::TOptions{.ConnectOnShow = false});
    fmMain = W.get();
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
  }

  void TearDown() override {
    W.reset();
    delete AppConfig;
    AppConfig = nullptr;
  }

  // Key presses for every character; Chinese text arrives as an input
  // method would deliver it, one committed character per key event.
  static void TypeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
      if (c.unicode() < 128)
        QTest::keyClick(w, char(c.unicode()));
      else
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }

  // Types into a text box as an operator would and presses Enter.
  void TypeAndEnter(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeText(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }

  QStringList ListEntries() const {
    return W->LabelEntries().Positions;
  }

  QString FCfgFile;
  TTestUi FUi;
  std::unique_ptr<TfmMain> W;
};
