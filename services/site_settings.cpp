#include "services/site_settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <mutex>
#include <optional>

QString TSiteSettings::DefaultFileName() {
  QString env = qEnvironmentVariable("QINGHE_SITE_CONFIG");
  if (!env.isEmpty()) return env;
  if (QCoreApplication::instance()) {
    QString beside = QCoreApplication::applicationDirPath() + "/site.ini";
    if (QFileInfo::exists(beside)) return beside;
  }
  QString system = QStringLiteral("/etc/qinghe/site.ini");
  return QFileInfo::exists(system) ? system : QString();
}

TSiteSettings TSiteSettings::Load() { return LoadFile(DefaultFileName()); }

TSiteSettings TSiteSettings::LoadFile(const QString& fileName) {
  TSiteSettings s;
  if (fileName.isEmpty() || !QFileInfo(fileName).isReadable()) return s;
  s.Found = true;
  s.FileName = fileName;
  QSettings ini(fileName, QSettings::IniFormat);
  auto text = [&](const char* key, const QString& def = QString()) {
    return ini.value(QLatin1String(key), def).toString().trimmed();
  };
  s.DirectoryHost = text("directory/host");
  bool ok = false;
  uint port = text("directory/port").toUInt(&ok);
  if (ok && port > 0 && port < 65536) s.DirectoryPort = quint16(port);
  s.DirectoryUser = text("directory/user", s.DirectoryUser);
  s.DirectoryPassword = ini.value("directory/password").toString();
  s.Known1Listed = text("servers/known1_listed");
  s.Known1Local = text("servers/known1_local");
  s.Known2Listed = text("servers/known2_listed");
  s.Known2Local = text("servers/known2_local");
  s.ServerPassword = ini.value("servers/password").toString();
  int timeout = text("client/connect_timeout").toInt(&ok);
  if (ok && timeout > 0) s.ConnectTimeout = timeout;
  timeout = text("client/timeout").toInt(&ok);
  if (ok && timeout > 0) s.Timeout = timeout;
  s.UpdatePublicKey = text("update/public_key");
  return s;
}

namespace {
std::mutex GSiteMutex;
std::optional<TSiteSettings> GSite;
}  // namespace

const TSiteSettings& SiteSettings() {
  std::lock_guard lock(GSiteMutex);
  if (!GSite) GSite = TSiteSettings::Load();
  return *GSite;
}

void ReloadSiteSettings() {
  std::lock_guard lock(GSiteMutex);
  GSite = TSiteSettings::Load();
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
