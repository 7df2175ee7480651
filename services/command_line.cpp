#include "services/command_line.h"

#include <QCoreApplication>

bool HasOption(const QStringList& arguments, const QString& name) {
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments.at(i);
    if (a == '-' + name || a == "--" + name) return true;
  }
  return false;
}

bool HasOption(const QString& name) {
  return QCoreApplication::instance() && HasOption(QCoreApplication::arguments(), name);
}
