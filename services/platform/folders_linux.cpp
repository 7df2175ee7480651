#include "services/platform/folders.h"

#include <QDir>
#include <QStandardPaths>

QString LocalAppDataFolder() {
  // $XDG_DATA_HOME, else ~/.local/share. GenericDataLocation, not
  // AppDataLocation: Qt would append levels of its own, and the folder
  // names below this one are the program's to fix.
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return base.isEmpty() ? QString() : QDir::cleanPath(base);
}

QString SystemSiteSettingsFile() { return QStringLiteral("/etc/qinghe/site.ini"); }

QString TemporaryFolder() {
  for (const char* name : {"TEMP", "TMP"}) {
    const QString dir = qEnvironmentVariable(name);
    if (!dir.isEmpty()) return dir;
  }
  return QStringLiteral("/tmp");
}
