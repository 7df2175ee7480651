/*
 * Tells Qt, for the whole application, which families stand in when a requested one is missing.
 */
#include "labels/fonts.h"

#include <QFont>
#include <QString>
#include <QStringList>

void RegisterFontSubstitutions() {
  // Qt tries the list in order, so the TW face serves only without the CN one.
  QFont::insertSubstitutions(QStringLiteral("楷体"),
                             QStringList{QStringLiteral("AR PL UKai CN"), QStringLiteral("AR PL UKai TW")});
  QFont::insertSubstitutions(QStringLiteral("宋体"),
                             QStringList{QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW")});
  QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
}
