#include "services/platform/desktop_texts.h"

#include <QLibraryInfo>

QStringList QtTranslationFolders() {
  // Debian's qt6-translations-l10n puts them where Qt itself looks.
  return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QStringLiteral("/usr/share/qt6/translations")};
}

QString LastingPrinterSettingsNote() {
  // The desktop's printer settings, whichever CUPS server they reach (a
  // page of localhost's own would miss a server elsewhere).
  return QStringLiteral("如果要设置一直有效，需要在系统设置的“打印机”中设置打印机。");
}
