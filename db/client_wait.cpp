#include "db/client_wait.h"

#include "services/platform/socket_wait.h"

#include <mysql.h>

#include <algorithm>
#include <cerrno>

namespace {

using TSteady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait looks at the cancel flag.
constexpr milliseconds kCancelCheck{50};

thread_local TClientWait::TTimePoint GDeadline = TClientWait::TTimePoint::max();
thread_local const std::atomic<bool>* GCancel = nullptr;
thread_local TClientWait::TEnd GLastEnd = TClientWait::TEnd::None;

int GiveUp(TClientWait::TEnd end) {
  GLastEnd = end;
  errno = ETIMEDOUT;
  return 0;
}

// The hook. timeoutMs is the client's own limit for this wait (0 or less:
// none).
int Wait(my_socket socket, my_bool isRead, int timeoutMs) {
  TSteady::time_point end =
      timeoutMs > 0 ? TSteady::now() + milliseconds(timeoutMs) : TSteady::time_point::max();
  end = std::min(end, GDeadline);
  for (;;) {
    if (GCancel && GCancel->load(std::memory_order_acquire))
      return GiveUp(TClientWait::TEnd::Cancelled);
    const TSteady::time_point now = TSteady::now();
    if (now >= end) return GiveUp(TClientWait::TEnd::TimedOut);
    milliseconds slice = end == TSteady::time_point::max()
                             ? milliseconds(-1)
                             : std::chrono::ceil<milliseconds>(end - now);
    if (GCancel && (slice.count() < 0 || slice > kCancelCheck)) slice = kCancelCheck;
    const int rc = WaitForSocket(std::intptr_t(socket), isRead != 0, int(slice.count()));
    if (rc != 0) return rc;
  }
}

}  // namespace

void TClientWait::Install(st_mysql* handle) {
  mysql_optionsv(handle, MARIADB_OPT_IO_WAIT, reinterpret_cast<void*>(&Wait));
}

TClientWait::TEnd TClientWait::LastEnd() { return GLastEnd; }

void TClientWait::Reset() { GLastEnd = TEnd::None; }

TClientWait::TDeadline::TDeadline(milliseconds budget) : FSaved(GDeadline) {
  GDeadline = std::min(GDeadline, TSteady::now() + budget);
}

TClientWait::TDeadline::~TDeadline() { GDeadline = FSaved; }

bool TClientWait::TDeadline::Passed() const { return TSteady::now() >= GDeadline; }

TClientWait::TCancelOn::TCancelOn(const std::atomic<bool>& cancel) : FSaved(GCancel) {
  GCancel = &cancel;
}

TClientWait::TCancelOn::~TCancelOn() { GCancel = FSaved; }
