#include "services/platform/desktop_texts.h"

#include <QLibraryInfo>

QStringList QtTranslationFolders() {
  // Debian's qt6-translations-l10n puts them where Qt itself looks.
  return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QStringLiteral("/usr/share/qt6/translations")};
}

QString LastingPrinterSettingsNote() {
  // Where a desk of this system keeps them: the desktop's printer settings,
  // or CUPS's own pages, which every CUPS server serves on this computer.
  return QStringLiteral("如果要设置一直有效，需要在系统设置的“打印机”中，"
                        "或在本机的 CUPS 页面 http://localhost:631/printers/ 中设置打印机。");
}
