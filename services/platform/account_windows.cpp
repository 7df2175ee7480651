/*
 * Asks Windows for the user name, falling back to USERNAME on failure.
 */
#include "services/platform/account.h"

#include <windows.h>

QString CurrentAccountName() {
  wchar_t name[257];
  DWORD size = sizeof name / sizeof name[0];
  // The returned size counts the terminating null: 9 for "operator", so 8 are kept.
  if (::GetUserNameW(name, &size) && size > 0) return QString::fromWCharArray(name, int(size) - 1);
  return qEnvironmentVariable("USERNAME");
}
