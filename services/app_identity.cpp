/*
 * Holds the program's names, works out its per-user configuration folder and builds the caption's
 * version text. The folder is kept in GAppConfigDir: InitAppConfigDir computes and creates it,
 * while AppConfigDir computes it on demand without creating it.
 */
#include "services/app_identity.h"

#include "services/app_version.h"

#include "services/platform/folders.h"

#include <QCoreApplication>
#include <QDir>

const QString VendorName = QStringLiteral("澜岳实业有限公司");
const QString ApplicationName = QStringLiteral("青禾");
// The build names its platform (services/CMakeLists.txt).
const QString TargetOS = QStringLiteral(QINGHE_TARGET_OS);

namespace {
QString GAppConfigDir;

QString ComputeAppConfigDir() {
  const QString base = LocalAppDataFolder();
  if (base.isEmpty()) {
    QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                  : QDir::currentPath();
    // cleanPath leaves no trailing slash on a folder such as /opt/app, so one is added: callers
    // append file names directly.
    return QDir::cleanPath(exeDir) + '/';
  }
  return base + '/' + VendorName + '/' + ApplicationName + '/';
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

QString CaptionVersion(const QString& stamp, const QDateTime& builtAt) {
  // A prefix test, so a development stamp with " DEBUG" behind it still counts.
  if (!stamp.startsWith(QString::fromLatin1(DEVELOPMENT_STAMP)))
    return QStringLiteral("版本：%1").arg(stamp);
  return QStringLiteral("开发版本：构建于 %1")
      .arg(builtAt.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
}
