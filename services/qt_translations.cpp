/*
 * Tries qtbase_zh_CN in each translation folder and installs the first that loads; a static
 * pointer remembers it, so later calls return true without installing a second one.
 */
#include "services/qt_translations.h"

#include "services/platform/desktop_texts.h"

#include <QCoreApplication>
#include <QTranslator>

bool InstallQtTranslations() {
  static QTranslator* installed = nullptr;
  if (installed) return true;
  auto* translator = new QTranslator(QCoreApplication::instance());
  for (const QString& folder : QtTranslationFolders()) {
    if (!folder.isEmpty() && translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
      QCoreApplication::installTranslator(translator);
      installed = translator;
      return true;
    }
  }
  delete translator;
  return false;
}
