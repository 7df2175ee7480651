// What the desktop calls things, from the platform seam: the printer set-up
// note names the place on each system, the control panel on Windows, the
// system settings on Linux.
#include "services/platform/desktop_texts.h"

#include <QSysInfo>

#include <gtest/gtest.h>

TEST(DesktopTexts, PrinterNoteFitsTheSystem) {
  const bool windows = QSysInfo::productType() == QLatin1String("windows");
  // Windows' own words for where a printer's settings last; a Linux desk
  // has its system settings, whichever CUPS server they reach.
  EXPECT_EQ(LastingPrinterSettingsNote(),
            windows ? QStringLiteral("如果要设置一直有效，需要在Windows的控制面板中设置打印机。")
                    : QStringLiteral("如果要设置一直有效，需要在系统设置的“打印机”中设置打印机。"));
}

TEST(DesktopTexts, TranslationFoldersAreNamed) {
  const QStringList folders = QtTranslationFolders();
  ASSERT_FALSE(folders.isEmpty());
  for (const QString& f : folders) EXPECT_FALSE(f.isEmpty());
}
