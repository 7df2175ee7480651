#include "services/platform/account.h"

#include <pwd.h>
#include <unistd.h>

QString CurrentAccountName() {
  // The account the process runs as, not what the environment claims: sudo
  // and su leave USER as it was.
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
    return QString::fromLocal8Bit(pw->pw_name);
  return qEnvironmentVariable("USER");
}
