/*
 * Replaces a file's access list through the Windows security API, and reports the file size limit
 * as unavailable, with a constructor that throws.
 */
#include "tests/support/test_disk.h"

#include <QDir>

#include <stdexcept>

#include <windows.h>
#include <aclapi.h>

bool TFileSizeLimit::Available() { return false; }

TFileSizeLimit::TFileSizeLimit(qint64) {
  throw std::logic_error("no file size limit on this system; check Available() first");
}

TFileSizeLimit::~TFileSizeLimit() = default;

void ExposeToOthers(const QString& path, bool read, bool write) {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  // With no buffer this call only reports the size needed, which the second call then fills.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string user(size, '\0');
  GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  DWORD everyoneSize = SECURITY_MAX_SID_SIZE;
  std::string everyone(everyoneSize, '\0');
  CreateWellKnownSid(WinWorldSid, nullptr, everyone.data(), &everyoneSize);

  EXPLICIT_ACCESSW entries[2]{};
  entries[0].grfAccessPermissions = GENERIC_ALL;
  entries[0].grfAccessMode = SET_ACCESS;
  entries[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entries[0].Trustee.ptstrName =
      static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
  // The copy carries over SET_ACCESS and the SID form; only the rights and the trustee differ.
  entries[1] = entries[0];
  entries[1].grfAccessPermissions = (read ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0);
  entries[1].Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone.data());
  PACL acl = nullptr;
  // With neither right asked for, only the first entry is passed, so Everyone gets no entry at
  // all.
  SetEntriesInAclW(entries[1].grfAccessPermissions ? 2 : 1, entries, nullptr, &acl);
  std::wstring name = QDir::toNativeSeparators(path).toStdWString();
  // The PROTECTED flag stops entries inherited from the folder, which could otherwise still let
  // others in.
  SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, acl, nullptr);
  LocalFree(acl);
}
