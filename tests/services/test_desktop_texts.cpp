// What the desktop calls things, from the platform seam: the printer set-up
// note names the real place on each system, Windows' Settings page on
// Windows, the desktop's printer settings or this computer's CUPS page on
// Linux.
#include "services/platform/desktop_texts.h"

#include <QSysInfo>

#include <gtest/gtest.h>

TEST(DesktopTexts, PrinterNoteFitsTheSystem) {
  const bool windows = QSysInfo::productType() == QLatin1String("windows");
  const QString note = LastingPrinterSettingsNote();
  EXPECT_TRUE(note.startsWith(QStringLiteral("如果要设置一直有效，需要在"))) << note.toStdString();
  EXPECT_EQ(note.contains(QStringLiteral("Windows的“设置 › 打印机和扫描仪”")), windows)
      << note.toStdString();
  EXPECT_EQ(note.contains(QStringLiteral("http://localhost:631/printers/")), !windows)
      << note.toStdString();
}

TEST(DesktopTexts, TranslationFoldersAreNamed) {
  const QStringList folders = QtTranslationFolders();
  ASSERT_FALSE(folders.isEmpty());
  for (const QString& f : folders) EXPECT_FALSE(f.isEmpty());
}
