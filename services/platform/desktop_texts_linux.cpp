#include "services/platform/desktop_texts.h"

#include <QLibraryInfo>

QStringList QtTranslationFolders() {
  // Debian's qt6-translations-l10n puts them where Qt itself looks.
  return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QStringLiteral("/usr/share/qt6/translations")};
}

QString LastingPrinterSettingsNote() {
  return QStringLiteral("如果要设置一直有效，需要在系统的打印机设置中设置打印机。");
}
