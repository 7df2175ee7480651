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
  // The control panel's 设备和打印机 still holds a printer's lasting
  // settings on Windows 10 and 11.
  return QStringLiteral("如果要设置一直有效，需要在Windows的控制面板中设置打印机。");
}
