#include "services/platform/desktop_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>

QStringList QtTranslationFolders() {
  // Shipped beside qinghe.exe (windows/deploy.sh); a Qt of the machine's own
  // last.
  const QString dir = QCoreApplication::applicationDirPath();
  return {dir + QStringLiteral("/translations"), dir,
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString LastingPrinterSettingsNote() {
  // Windows 10 and 11 keep them under Settings; the control panel's page
  // leads there too.
  return QStringLiteral("如果要设置一直有效，需要在Windows的“设置 › 打印机和扫描仪”中设置打印机。");
}
