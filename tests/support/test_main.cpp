// Every test program starts here: the offscreen platform, a private
// configuration folder (XDG_DATA_HOME), the font substitutions the program
// registers at start, and a QApplication for the widgets under test.
#include "labels/fonts.h"
#include "services/app_identity.h"
#include "tests/support/test_paths.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("XDG_DATA_HOME", (TestTempDir() + "/xdg-data").toUtf8());
  // No site file of the developer's may leak into a test.
  if (qEnvironmentVariableIsEmpty("QINGHE_SITE_CONFIG"))
    qputenv("QINGHE_SITE_CONFIG", (TestTempDir() + "/no-site.ini").toUtf8());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  RegisterFontSubstitutions();
  InitAppConfigDir();
  return RUN_ALL_TESTS();
}
