#include "services/platform/folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString LocalAppDataFolder() {
  // $XDG_DATA_HOME, else ~/.local/share. GenericDataLocation, not
  // AppDataLocation: Qt would append levels of its own, and the folder
  // names below this one are the program's to fix.
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return base.isEmpty() ? QString() : QDir::cleanPath(base);
}

QString SystemSiteSettingsFile() { return QStringLiteral("/etc/qinghe/site.ini"); }

QString SiteSettingsBesideProgram(const QString& programFolder) {
  // An installed copy (/usr/bin/qinghe) reads the administrator's file in
  // /etc/qinghe; a file in the shared folder of programs is no one's.
  static const char* const kSystemFolders[] = {"/bin",     "/sbin",           "/usr/bin",
                                               "/usr/sbin", "/usr/local/bin", "/usr/local/sbin",
                                               "/usr/games"};
  const QString folder = QFileInfo(programFolder).canonicalFilePath();
  for (const char* system : kSystemFolders) {
    const QString canonical = QFileInfo(QLatin1String(system)).canonicalFilePath();
    if (!canonical.isEmpty() && folder == canonical) return QString();
  }
  return programFolder + QStringLiteral("/site.ini");
}

QString TemporaryFolder() {
  for (const char* name : {"TEMP", "TMP"}) {
    const QString dir = qEnvironmentVariable(name);
    if (!dir.isEmpty()) return dir;
  }
  return QStringLiteral("/tmp");
}
