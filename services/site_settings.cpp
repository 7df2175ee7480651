#include "services/site_settings.h"

#include "services/ini_reader.h"
#include "services/platform/files.h"
#include "services/platform/folders.h"
#include "services/run_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <optional>


QString TSiteSettings::DefaultFileName() {
  QString env = qEnvironmentVariable("QINGHE_SITE_CONFIG");
  if (!env.isEmpty()) return env;
  if (QCoreApplication::instance()) {
    QString beside = QCoreApplication::applicationDirPath() + "/site.ini";
    if (QFileInfo::exists(beside)) return beside;
  }
  const QString system = SystemSiteSettingsFile();
  return QFileInfo::exists(system) ? system : QString();
}

TSiteSettings TSiteSettings::Load() { return LoadFile(DefaultFileName()); }

TSiteSettings TSiteSettings::LoadFile(const QString& fileName) {
  TSiteSettings s;
  if (fileName.isEmpty() || !QFileInfo::exists(fileName)) return s;
  s.FileName = fileName;
  if (QFileInfo(fileName) == QFileInfo(SystemSiteSettingsFile())) {
    s.Problem = AdministratorOnlyProblem(fileName);
    if (!s.Problem.isEmpty()) return s;
  }
  QFile f(fileName);
  QByteArray bytes;
  if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
  if (!f.isOpen() || f.error() != QFileDevice::NoError) {
    s.Problem = QStringLiteral("无法读取站点设置文件 %1：%2").arg(fileName, f.errorString());
    return s;
  }
  const TFileExposure exposure = ExposureOf(f);
  if (exposure.OthersCanWrite) {
    s.Problem = QStringLiteral("站点设置文件 %1 其他用户可以修改，为安全起见不予使用").arg(fileName);
    return s;
  }
  if (exposure.OthersCanRead)
    s.Warning = QStringLiteral("站点设置文件 %1 其他用户可以读取，其中的密码可能泄露").arg(fileName);
  TIniReader ini;
  if (!ini.Parse(bytes)) {
    s.Problem = QStringLiteral("站点设置文件 %1 第%2行%3")
                    .arg(fileName)
                    .arg(ini.ErrorLine())
                    .arg(ini.ErrorText());
    return s;
  }
  s.Found = true;
  auto value = [&](const char* key, const QString& def = QString()) {
    const QString k = QLatin1String(key);
    const qsizetype slash = k.indexOf('/');
    return ini.Value(k.left(slash), k.mid(slash + 1), def);
  };
  // Addresses, numbers and the key forgive blanks around them; a password is
  // taken as written.
  auto text = [&](const char* key, const QString& def = QString()) {
    return value(key, def).trimmed();
  };
  s.DirectoryHost = text("directory/host");
  bool ok = false;
  uint port = text("directory/port").toUInt(&ok);
  if (ok && port > 0 && port < 65536) s.DirectoryPort = quint16(port);
  s.DirectoryUser = text("directory/user", s.DirectoryUser);
  s.DirectoryPassword = value("directory/password");
  s.Known1Listed = text("servers/known1_listed");
  s.Known1Local = text("servers/known1_local");
  s.Known2Listed = text("servers/known2_listed");
  s.Known2Local = text("servers/known2_local");
  s.ServerPassword = value("servers/password");
  int timeout = text("client/connect_timeout").toInt(&ok);
  if (ok && timeout > 0) s.ConnectTimeout = timeout;
  timeout = text("client/timeout").toInt(&ok);
  if (ok && timeout > 0) s.Timeout = timeout;
  timeout = text("client/detect_timeout").toInt(&ok);
  if (ok && timeout > 0) s.DetectTimeout = timeout;
  s.UpdatePublicKey = text("update/public_key");
  return s;
}

QString AdministratorOnlyProblem(const QString& fileName) {
  QStringList reasons;
  const auto note = [&](const TNonAdministrators& n, const QString& what) {
    if (!n.Known)
      reasons << QStringLiteral("%1的所有者和权限无法读取").arg(what);
    if (!n.Owner.isEmpty())
      reasons << QStringLiteral("%1的所有者 %2 不是管理员").arg(what, n.Owner);
    if (!n.Writers.isEmpty())
      reasons << QStringLiteral("%1非管理员（%2）也可以修改").arg(what, n.Writers.join(QStringLiteral("、")));
  };
  note(NonAdministratorsOf(fileName), QStringLiteral("文件"));
  note(NonAdministratorsOf(QFileInfo(fileName).absolutePath()), QStringLiteral("所在文件夹"));
  if (reasons.isEmpty()) return QString();
  return QStringLiteral("站点设置文件 %1 不是只有管理员才能设置：%2，为安全起见不予使用")
      .arg(QDir::toNativeSeparators(fileName), reasons.join(QStringLiteral("；")));
}

namespace {
std::mutex GSiteMutex;
std::optional<TSiteSettings> GSite;
}  // namespace

const TSiteSettings& SiteSettings() {
  std::lock_guard lock(GSiteMutex);
  if (!GSite) {
    GSite = TSiteSettings::Load();
    if (!GSite->Problem.isEmpty()) LogError(GSite->Problem);
    if (!GSite->Warning.isEmpty()) LogWarning(GSite->Warning);
  }
  return *GSite;
}

void ReloadSiteSettings() {
  std::lock_guard lock(GSiteMutex);
  GSite.reset();
}

void SplitHostPort(const QString& text, QString& host, quint16& port, quint16 defaultPort) {
  port = defaultPort;
  qsizetype p = text.lastIndexOf(':');
  if (p < 0) {
    host = text;
    return;
  }
  host = text.left(p);
  bool ok = false;
  uint v = text.mid(p + 1).toUInt(&ok);
  if (ok && v > 0 && v < 65536) port = quint16(v);
}
