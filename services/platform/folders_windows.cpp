/*
 * Finds folders through the system's known-folder lookup or the environment and returns them with
 * forward slashes. A failed lookup gives an empty string, which callers must check before
 * appending to it.
 */
#include "services/platform/folders.h"

#include <QDir>

#include <windows.h>
#include <shlobj.h>

namespace {
// A known folder of the system, created when it is missing.
QString KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  QString result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)))
    result = QDir::cleanPath(QDir::fromNativeSeparators(QString::fromWCharArray(path)));
  // The buffer must be freed whether or not the call succeeded; freeing null is harmless.
  CoTaskMemFree(path);
  return result;
}
}  // namespace

// CSIDL_LOCAL_APPDATA, in its newer name.
QString LocalAppDataFolder() { return KnownFolder(FOLDERID_LocalAppData); }

QString SystemSiteSettingsFile() {
  const QString programData = KnownFolder(FOLDERID_ProgramData);
  // Without the check, an empty base would yield "/qinghe/site.ini", a path on the current drive's
  // root.
  return programData.isEmpty() ? QString() : programData + QStringLiteral("/qinghe/site.ini");
}

QString SiteSettingsBesideProgram(const QString& programFolder) {
  return programFolder + QStringLiteral("/site.ini");
}

QString TemporaryFolder() {
  for (const char* name : {"TEMP", "TMP"}) {
    const QString dir = qEnvironmentVariable(name);
    if (!dir.isEmpty()) return QDir::fromNativeSeparators(dir);
  }
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  // Zero means failure; otherwise n excludes the terminator, and cleanPath drops the trailing
  // separator.
  return n > 0 ? QDir::cleanPath(QDir::fromNativeSeparators(QString::fromWCharArray(buffer, int(n))))
               : QStringLiteral("C:/Windows/Temp");
}
