#include "services/platform/files.h"

#include <QFile>
#include <QFileDevice>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <aclapi.h>

bool SyncToDisk(QFileDevice& file) {
  const intptr_t h = _get_osfhandle(file.handle());
  return h != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(h));
}

namespace {
// The groups that stand for "everybody else" on Windows: any account of the
// computer or the domain, and anybody at all.
bool IsOthers(PSID sid) {
  for (WELL_KNOWN_SID_TYPE type : {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid,
                                   WinInteractiveSid, WinBuiltinGuestsSid, WinAnonymousSid}) {
    if (IsWellKnownSid(sid, type)) return true;
  }
  return false;
}
}  // namespace

// Read from the file's access list: what it grants to the groups of
// everybody else. No access list at all grants everything to everybody.
TFileExposure ExposureOf(QFileDevice& file) {
  TFileExposure e;
  const intptr_t h = _get_osfhandle(file.handle());
  if (h == -1) return e;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(reinterpret_cast<HANDLE>(h), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                      nullptr, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return e;
  if (!dacl) {
    e.OthersCanWrite = e.OthersCanRead = true;
  } else {
    constexpr ACCESS_MASK write = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER |
                                  GENERIC_WRITE | GENERIC_ALL;
    constexpr ACCESS_MASK read = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(dacl, i, &ace)) continue;
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
        continue;
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      if (!IsOthers(reinterpret_cast<PSID>(&allowed->SidStart))) continue;
      e.OthersCanWrite = e.OthersCanWrite || (allowed->Mask & write);
      e.OthersCanRead = e.OthersCanRead || (allowed->Mask & read);
    }
  }
  LocalFree(sd);
  return e;
}

TSettingsFileOpen OpenSettingsFile(QFile& file, qint64 maxBytes, QString& error) {
  const auto* path = reinterpret_cast<const wchar_t*>(file.fileName().utf16());
  // A folder cannot be opened as a file at all; say what it is.
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return TSettingsFileOpen::NotRegular;
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = qt_error_string(int(GetLastError()));
    return TSettingsFileOpen::Failed;
  }
  // A device (NUL, CON, a port) or a pipe is no file on a disk.
  LARGE_INTEGER size{};
  TSettingsFileOpen result = TSettingsFileOpen::Opened;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    result = TSettingsFileOpen::NotRegular;
  } else if (!GetFileSizeEx(h, &size)) {
    error = qt_error_string(int(GetLastError()));
    result = TSettingsFileOpen::Failed;
  } else if (size.QuadPart > maxBytes) {
    result = TSettingsFileOpen::TooLarge;
  }
  if (result != TSettingsFileOpen::Opened) {
    CloseHandle(h);
    return result;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    error = QStringLiteral("_open_osfhandle failed");
    return TSettingsFileOpen::Failed;
  }
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    error = file.errorString();
    _close(fd);
    return TSettingsFileOpen::Failed;
  }
  return TSettingsFileOpen::Opened;
}

std::FILE* OpenLogExclusively(const QString& path, bool& heldByAnother) {
  heldByAnother = false;
  // Others may read the log while the program runs, but not write it; a
  // copy that already holds it keeps it, untouched.
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_WRITE,
                         FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    heldByAnother = GetLastError() == ERROR_SHARING_VIOLATION;
    return nullptr;
  }
  if (!SetEndOfFile(h)) {
    CloseHandle(h);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (!f) _close(fd);
  return f;
}
