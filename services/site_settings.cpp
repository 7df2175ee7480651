/*
 * Finds, checks and reads the site settings file, and keeps the result for the whole process.
 * SiteSettings loads on first use through Load and LoadFrom, which pick the first existing place,
 * read it with LoadFile, and then let the machine-wide file override the update key and the TLS
 * settings. LoadFile reports through its result: Found is true only for a file that was accepted,
 * Problem says why one was refused, and both stay unset when there is no file. Warnings do not
 * stop a file from being used.
 */
#include "services/site_settings.h"

#include "services/ini_reader.h"
#include "services/platform/files.h"
#include "services/platform/folders.h"
#include "services/run_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <mutex>
#include <optional>


namespace {

// The tls and ca keys of each connection's section; a problem of the file
// when a mode is not understood, else empty text.
QString ReadTlsSettings(TSiteSettings& s, const std::function<QString(const char*)>& text) {
  // Relative certificate and key paths count from the settings file's folder, not from the working
  // directory: ca=certs/ca.pem in /etc/site/a.ini gives /etc/site/certs/ca.pem.
  const QDir beside = QFileInfo(s.FileName).absoluteDir();
  // Setting refers into s, so the loop fills the caller's object directly; on a bad mode the
  // sections before it are already changed.
  const struct {
    const char* Section;
    TTlsSetting& Setting;
  } sections[] = {{"directory", s.DirectoryTls}, {"servers", s.ServerTls}, {"erp", s.ErpTls}};
  for (const auto& [section, setting] : sections) {
    const QByteArray prefix = QByteArray(section) + '/';
    const QString mode = text((prefix + "tls").constData());
    const std::optional<TTlsMode> parsed = ParseTlsMode(mode);
    if (!parsed)
      return QStringLiteral("站点设置文件 %1 中 %2 的 tls=%3 无效（应为 preferred、required 或 off）")
          .arg(s.FileName, setting.Source, mode);
    setting.Mode = *parsed;
    const QString ca = text((prefix + "ca").constData());
    setting.CaFile = ca.isEmpty() ? QString() : QDir::cleanPath(beside.absoluteFilePath(ca));
    const QString key = text((prefix + "server_public_key").constData());
    setting.ServerPublicKeyFile =
        key.isEmpty() ? QString() : QDir::cleanPath(beside.absoluteFilePath(key));
  }
  return QString();
}

}  // namespace

// The environment variable replaces the whole search instead of adding to it. Without an
// application object the program's folder cannot be asked for, so only the system's file remains.
QStringList TSiteSettings::Places() {
  const QString env = qEnvironmentVariable("QINGHE_SITE_CONFIG");
  if (!env.isEmpty()) return {env};
  if (!QCoreApplication::instance()) return {SystemSiteSettingsFile()};
  return PlacesBeside(QCoreApplication::applicationDirPath());
}

// The order is the precedence: a file beside the program comes before the system's file.
QStringList TSiteSettings::PlacesBeside(const QString& programFolder) {
  QStringList places;
  const QString beside = SiteSettingsBesideProgram(programFolder);
  if (!beside.isEmpty()) places << beside;
  places << SystemSiteSettingsFile();
  return places;
}

QString TSiteSettings::DefaultFileName() {
  const QStringList places = Places();
  for (const QString& place : places)
    if (QFileInfo::exists(place)) return place;
  return QString();
}

TSiteSettings TSiteSettings::Load() { return LoadFrom(Places(), SystemSiteSettingsFile()); }

// The first existing place is final: if that file is then refused, the next place is not tried,
// and the result carries the Problem.
TSiteSettings TSiteSettings::LoadFrom(const QStringList& places, const QString& machineWide) {
  QString fileName;
  for (const QString& place : places)
    if (QFileInfo::exists(place)) {
      fileName = place;
      break;
    }
  // Compared as QFileInfo rather than as text, so a relative and an absolute path to one file
  // count as the same.
  const bool isMachineWide =
      !fileName.isEmpty() && !machineWide.isEmpty() && QFileInfo(fileName) == QFileInfo(machineWide);
  TSiteSettings s = fileName.isEmpty() ? TSiteSettings() : LoadFile(fileName, isMachineWide);
  s.Searched = places;
  // There is nothing to override when the chosen file was not accepted, is the machine-wide one
  // itself, or no machine-wide file exists.
  if (!s.Found || isMachineWide || machineWide.isEmpty() || !QFileInfo::exists(machineWide))
    return s;
  // Another file, which an operator may have written: what the machine-wide
  // file says of the key and of the encryption holds.
  const TSiteSettings m = LoadFile(machineWide, true);
  // A machine-wide file that is refused overrides nothing; its problem is passed on as a warning.
  if (!m.Found) {
    s.Warnings << m.Problem;
    return s;
  }
  QStringList differing;
  // Given tells a key that is written, even with an empty value, from one that is absent; only a
  // written key overrides.
  if (m.Given.contains(QStringLiteral("update/public_key"))) {
    if (s.UpdatePublicKey.compare(m.UpdatePublicKey, Qt::CaseInsensitive) != 0)
      differing << QStringLiteral("[update] public_key");
    s.UpdatePublicKey = m.UpdatePublicKey;
    s.TakenFromMachineWide << QStringLiteral("update/public_key");
  }
  const struct {
    const char* Section;
    TTlsSetting TSiteSettings::*Setting;
  } sections[] = {{"directory", &TSiteSettings::DirectoryTls},
                  {"servers", &TSiteSettings::ServerTls},
                  {"erp", &TSiteSettings::ErpTls}};
  // A section is taken over as a whole: if the machine-wide file gives just ca, its mode and
  // server key replace the chosen file's as well, so the three settings always come from one file.
  for (const auto& [section, setting] : sections) {
    const QString prefix = QLatin1String(section) + '/';
    if (!m.Given.contains(prefix + "tls") && !m.Given.contains(prefix + "ca") &&
        !m.Given.contains(prefix + "server_public_key"))
      continue;
    // References, not copies: the comparisons must come before the assignment below, or own would
    // already equal wide.
    const TTlsSetting& own = s.*setting;
    const TTlsSetting& wide = m.*setting;
    if (own.Mode != wide.Mode || own.CaFile != wide.CaFile)
      differing << QStringLiteral("[%1] tls/ca").arg(QLatin1String(section));
    if (own.ServerPublicKeyFile != wide.ServerPublicKeyFile)
      differing << QStringLiteral("[%1] server_public_key").arg(QLatin1String(section));
    s.*setting = wide;
    s.TakenFromMachineWide << prefix + "tls";
  }
  if (!differing.isEmpty())
    s.Warnings << QStringLiteral("站点设置文件 %1 中的 %2 与全机设置 %3 不同，以全机设置为准")
                      .arg(QDir::toNativeSeparators(s.FileName),
                           differing.join(QStringLiteral("、")),
                           QDir::toNativeSeparators(machineWide));
  return s;
}

QString TSiteSettings::NotFoundText() const {
  QString text = QStringLiteral("没有找到站点设置（目录服务器），无法检测服务器地址");
  if (Searched.isEmpty()) return text;
  QStringList places;
  for (const QString& place : Searched) places << QDir::toNativeSeparators(place);
  return text + QStringLiteral("；查找过：") + places.join(QStringLiteral("、"));
}

TSiteSettings TSiteSettings::LoadFile(const QString& fileName) {
  return LoadFile(fileName, QFileInfo(fileName) == QFileInfo(SystemSiteSettingsFile()));
}

// Checks run from the outside in: ownership for the machine-wide file, kind and size, write
// permissions, syntax, and last the TLS modes. A failure at any of them returns with Found false
// and Problem set.
TSiteSettings TSiteSettings::LoadFile(const QString& fileName, bool machineWide) {
  TSiteSettings s;
  if (fileName.isEmpty() || !QFileInfo::exists(fileName)) return s;
  s.FileName = fileName;
  if (machineWide) {
    s.Problem = AdministratorOnlyProblem(fileName);
    if (!s.Problem.isEmpty()) return s;
  }
  // Returns a copy of s, which at this point holds little more than the file name and the problem.
  const auto unreadable = [&](const QString& why) {
    s.Problem = QStringLiteral("无法读取站点设置文件 %1：%2").arg(fileName, why);
    return s;
  };
  const QString tooLarge = QStringLiteral("大于 %1 KiB，不是站点设置").arg(MaxFileBytes / 1024);
  QFile f(fileName);
  QString error;
  switch (OpenSettingsFile(f, MaxFileBytes, error)) {
    case TSettingsFileOpen::Opened:
      break;
    case TSettingsFileOpen::NotRegular:
      return unreadable(QStringLiteral("不是普通文件（文件夹、管道或设备）"));
    case TSettingsFileOpen::TooLarge:
      return unreadable(tooLarge);
    case TSettingsFileOpen::Failed:
      return unreadable(error);
  }
  // One byte more than the bound tells a file that grew since it was opened.
  const QByteArray bytes = f.read(MaxFileBytes + 1);
  if (f.error() != QFileDevice::NoError) return unreadable(f.errorString());
  if (bytes.size() > MaxFileBytes) return unreadable(tooLarge);
  const TFileExposure exposure = ExposureOf(f);
  // Write access for everybody refuses the file before it is parsed; write access for the group or
  // read access for others only warns.
  if (exposure.OthersCanWrite) {
    s.Problem = QStringLiteral("站点设置文件 %1 其他用户可以修改，为安全起见不予使用").arg(fileName);
    return s;
  }
  if (exposure.GroupCanWrite)
    s.Warnings << QStringLiteral("站点设置文件 %1 同组用户可以修改，应只允许管理员修改").arg(fileName);
  if (exposure.OthersCanRead)
    s.Warnings << QStringLiteral("站点设置文件 %1 其他用户可以读取，其中的密码可能泄露").arg(fileName);
  TIniReader ini;
  if (!ini.Parse(bytes)) {
    s.Problem = QStringLiteral("站点设置文件 %1 第%2行%3")
                    .arg(fileName)
                    .arg(ini.ErrorLine())
                    .arg(ini.ErrorText());
    return s;
  }
  s.Found = true;
  // Splits the key at its slash: "directory/host" asks for host in the section directory.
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
  // Zero, 65536 and above, blank and non-numeric text leave the default port in place. The
  // timeouts below likewise keep their defaults unless the value is a positive number.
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
  // The keys LoadFrom looks up in Given when it decides what the machine-wide file overrides; a
  // new key of that kind must be added here too.
  for (const char* key :
       {"update/public_key", "directory/tls", "directory/ca", "directory/server_public_key",
        "servers/tls", "servers/ca", "servers/server_public_key", "erp/tls", "erp/ca",
        "erp/server_public_key"}) {
    const QString k = QLatin1String(key);
    if (ini.Has(k.section('/', 0, 0), k.section('/', 1))) s.Given << k;
  }
  // A mode that is not understood must not fall back to another one, so the result is a fresh
  // object without the hosts and passwords already read, and with Found false.
  const QString tlsProblem = ReadTlsSettings(s, text);
  if (!tlsProblem.isEmpty()) {
    TSiteSettings refused;
    refused.FileName = fileName;
    refused.Problem = tlsProblem;
    return refused;
  }
  return s;
}

// Empty text means that only administrators can change the file. The folder is checked as well,
// because whoever may write there can replace the file whatever its own permissions are. Every
// reason found is listed, not just the first.
QString AdministratorOnlyProblem(const QString& fileName) {
  QStringList reasons;
  const auto note = [&](const TNonAdministrators& n, const QString& what) {
    // Permissions that cannot be read count against the file.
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

// The result is kept even when loading failed, so a problem is logged once and not at every call;
// ReloadSiteSettings makes the next call try again. The lock ends with the call while the
// reference lives on, so a caller must not hold it across a reload, which destroys the object.
const TSiteSettings& SiteSettings() {
  std::lock_guard lock(GSiteMutex);
  if (!GSite) {
    GSite = TSiteSettings::Load();
    if (!GSite->Problem.isEmpty()) LogError(GSite->Problem);
    for (const QString& warning : GSite->Warnings) LogWarning(warning);
  }
  return *GSite;
}

void ReloadSiteSettings() {
  std::lock_guard lock(GSiteMutex);
  GSite.reset();
}

// "db1:3307" gives db1 and 3307. "db1", "db1:" and "db1:70000" all give db1 with defaultPort, as a
// port that is missing or outside 1 to 65535 is ignored while the text before the colon stays the
// host.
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
