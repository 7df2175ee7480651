#include "services/app_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

const QString VendorName = QStringLiteral("澜岳实业有限公司");
const QString ApplicationName = QStringLiteral("青禾");
#if defined(_WIN32) && !defined(_WIN64)
const QString TargetOS = QStringLiteral("WIN32");
#elif defined(__linux__) && defined(__x86_64__)
const QString TargetOS = QStringLiteral("LINUX64");
#else
#error "no published-build platform name for this target"
#endif

namespace {
QString GAppConfigDir;

QString ComputeAppConfigDir() {
  // GenericDataLocation, not AppDataLocation: Qt would append its own
  // organisation/application levels, and the folder names are ours to fix.
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) {
    QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                  : QDir::currentPath();
    return QDir::cleanPath(exeDir) + '/';
  }
  return QDir::cleanPath(base) + '/' + VendorName + '/' + ApplicationName + '/';
}
}  // namespace

QString AppConfigDir() {
  if (GAppConfigDir.isEmpty()) GAppConfigDir = ComputeAppConfigDir();
  return GAppConfigDir;
}

void InitAppConfigDir() {
  GAppConfigDir = ComputeAppConfigDir();
  QDir().mkpath(GAppConfigDir);  // a failure shows later as a lost setting, never as an error
}
