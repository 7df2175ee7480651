#include "services/platform/files.h"

#include "services/platform/access_windows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDevice>

#include <optional>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <aclapi.h>
#include <lm.h>
#include <sddl.h>

bool SyncToDisk(QFileDevice& file) {
  const intptr_t h = _get_osfhandle(file.handle());
  return h != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(h));
}

TFileLock::TFileLock(QString path) : FPath(std::move(path)) {}

TFileLock::~TFileLock() {
  if (FHandle != -1) CloseHandle(reinterpret_cast<HANDLE>(FHandle));  // and with it the lock
}

bool TFileLock::TryLock(int timeoutMs) {
  FHeldByAnother = false;
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (FHandle == -1) {
      // Shared, so that copies open it together and the byte lock decides;
      // a copy of an older build that made it with QLockFile shares nothing.
      HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(FPath).utf16()),
                             GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) FHandle = reinterpret_cast<intptr_t>(h);
      else if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
    }
    if (FHandle != -1) {
      OVERLAPPED at{};
      if (LockFileEx(reinterpret_cast<HANDLE>(FHandle),
                     LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return true;
      if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING)
        return false;
    }
    if (waited.elapsed() >= timeoutMs) {
      FHeldByAnother = true;
      return false;
    }
    Sleep(2);
  }
}

bool RenameOver(const QString& from, const QString& to, QString* error) {
  if (MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                  reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  *error = qt_error_string(int(GetLastError()));
  return false;
}

QByteArray FileIdentity(QFileDevice& file) {
  const intptr_t h = _get_osfhandle(file.handle());
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(h), &info)) return {};
  return QByteArray::number(quint64(info.dwVolumeSerialNumber)) + ':' +
         QByteArray::number((quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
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

namespace {
QString SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return QStringLiteral("?");
  const QString s = QString::fromWCharArray(text);
  LocalFree(text);
  return s;
}

// The members of the computer's own Administrators group, read from the
// local account database: no domain controller is asked, so this never
// waits on the network. Members through a nested group are not seen.
QStringList LocalAdministratorSids() {
  BYTE group[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof group;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, group, &size)) return {};
  // The group's name depends on the system's language.
  wchar_t name[256], domain[256];
  DWORD nameLength = 256, domainLength = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, group, name, &nameLength, domain, &domainLength, &use)) return {};
  LOCALGROUP_MEMBERS_INFO_0* members = nullptr;
  DWORD read = 0, total = 0;
  QStringList sids;
  if (NetLocalGroupGetMembers(nullptr, name, 0, reinterpret_cast<LPBYTE*>(&members),
                              MAX_PREFERRED_LENGTH, &read, &total, nullptr) == NERR_Success) {
    for (DWORD i = 0; i < read; ++i) sids << SidText(members[i].lgrmi0_sid);
  }
  if (members) NetApiBufferFree(members);
  return sids;
}

// "DOMAIN\name" as the system shows an account, or its SID when it has none.
QString AccountName(const QString& sidText) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(reinterpret_cast<LPCWSTR>(sidText.utf16()), &sid)) return sidText;
  wchar_t name[256], domain[256];
  DWORD nameLength = 256, domainLength = 256;
  SID_NAME_USE use;
  QString shown = sidText;
  if (LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
    shown = QString::fromWCharArray(name, int(nameLength));
    if (domainLength > 0) shown.prepend(QString::fromWCharArray(domain, int(domainLength)) + '\\');
  }
  LocalFree(sid);
  return shown;
}
}  // namespace

bool IsAdministratorSid(PSID sid) {
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid))
    return true;
  // NT SERVICE\TrustedInstaller, owner of what Windows itself installs.
  return SidText(sid) ==
         QLatin1String("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
}

TAccessHolders NonAdministratorHolders(PSECURITY_DESCRIPTOR descriptor,
                                       const std::function<bool(PSID)>& isAdministrator) {
  TAccessHolders holders;
  const auto administrator = [&](PSID sid) { return IsAdministratorSid(sid) || isAdministrator(sid); };
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
  const bool ownerIsAdministrator = owner && administrator(owner);
  if (!ownerIsAdministrator) holders.Owner = owner ? SidText(owner) : QStringLiteral("?");

  BOOL present = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  if (!present || !dacl) {
    holders.Writers << QStringLiteral("S-1-1-0");
    return holders;
  }
  // Writing the content, adding to or removing from a folder, renaming or
  // deleting, taking the object over or changing its rights. Deny entries
  // are not weighed: one entry that allows is enough to refuse.
  constexpr ACCESS_MASK change = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                 WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // An entry only passed on to what the folder will hold does not apply
    // to the folder itself; what is put in it is checked on its own.
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
        header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      // An allowing entry of another layout (object entries) is not read.
      if (header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
          header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE)
        holders.Writers << QStringLiteral("?");
      continue;
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (!(allowed->Mask & change)) continue;
    auto* sid = reinterpret_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart));
    // OWNER RIGHTS stands for the owner.
    if (IsWellKnownSid(sid, WinCreatorOwnerRightsSid) ? ownerIsAdministrator : administrator(sid))
      continue;
    const QString text = SidText(sid);
    if (!holders.Writers.contains(text)) holders.Writers << text;
  }
  return holders;
}

TNonAdministrators NonAdministratorsOf(const QString& path) {
  TNonAdministrators n;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = QDir::toNativeSeparators(path).toStdWString();
  if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    n.Known = false;
    return n;
  }
  std::optional<QStringList> members;  // asked once, and only when needed
  const TAccessHolders holders = NonAdministratorHolders(descriptor, [&](PSID sid) {
    if (!members) members = LocalAdministratorSids();
    return members->contains(SidText(sid));
  });
  LocalFree(descriptor);
  if (!holders.Owner.isEmpty()) n.Owner = AccountName(holders.Owner);
  for (const QString& w : holders.Writers) n.Writers << AccountName(w);
  return n;
}
