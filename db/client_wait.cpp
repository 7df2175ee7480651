#include "db/client_wait.h"

#include "db/database_error.h"
#include "services/platform/socket_wait.h"

#include <mysql.h>

#include <algorithm>
#include <cerrno>
#include <vector>

static_assert(kSocketRead == MYSQL_WAIT_READ && kSocketWrite == MYSQL_WAIT_WRITE &&
                  kSocketExcept == MYSQL_WAIT_EXCEPT,
              "socket events pass between the client and the system unchanged");

namespace {

using TSteady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait looks at the cancel flag and runs the pump.
constexpr milliseconds kSlice{50};

thread_local TClientWait::TTimePoint GDeadline = TClientWait::TTimePoint::max();
thread_local const std::atomic<bool>* GCancel = nullptr;
thread_local TClientWait::TEnd GLastEnd = TClientWait::TEnd::None;
thread_local std::function<void()> GPump;
thread_local bool GPumping = false;
thread_local int GCallDepth = 0;
thread_local st_mysql* GCallHandle = nullptr;

bool Cancelled() { return GCancel && GCancel->load(std::memory_order_acquire); }

void RunPump() {
  if (!GPump || GPumping) return;
  GPumping = true;
  try {
    GPump();
  } catch (...) {
    // What the pump serves reports its own errors; a wait goes on.
  }
  GPumping = false;
}

// Runs `waitSlice` (which waits at most the milliseconds it is given,
// negative: no limit, and returns what it found, 0 for nothing) until it
// finds something or until `end` (the earlier of the caller's limit and
// this thread's deadline); the cancel flag is looked at and the pump run
// between slices. Returns what waitSlice found, or 0 when the wait has to
// end; GLastEnd then says why.
template <class WaitSlice>
int SlicedWait(TSteady::time_point end, WaitSlice&& waitSlice) {
  for (;;) {
    if (Cancelled()) {
      GLastEnd = TClientWait::TEnd::Cancelled;
      return 0;
    }
    const TSteady::time_point now = TSteady::now();
    if (now >= end) {
      GLastEnd = TClientWait::TEnd::TimedOut;
      return 0;
    }
    milliseconds slice = end == TSteady::time_point::max()
                             ? milliseconds(-1)
                             : std::chrono::ceil<milliseconds>(end - now);
    const bool sliced = GCancel || (GPump && !GPumping);
    if (sliced && (slice.count() < 0 || slice > kSlice)) slice = kSlice;
    const int rc = waitSlice(int(slice.count()));
    if (rc != 0) return rc;
    RunPump();
  }
}

// Waits for `events` on the socket until `end` (the earlier of the client's
// limit and this thread's deadline). Returns the events found, or 0 when the
// wait has to end; GLastEnd then says why.
unsigned WaitUntil(std::intptr_t socket, unsigned events, TSteady::time_point end) {
  return unsigned(SlicedWait(end, [&](int ms) {
    const int rc = WaitForSocket(socket, events, ms);
    // A wait that fails by itself leaves the finding to the client's next
    // read or write.
    return rc >= 0 ? rc : int(events);
  }));
}

// The client's own I/O wait, which it still runs inside a TLS handshake.
// timeoutMs is the client's limit for this wait (0 or less: none). Both
// systems' clients take a result below 1 as the end of the handshake.
int HookWait(my_socket socket, my_bool isRead, int timeoutMs) {
  // The TLS handshake of Connector/C 3.3 passes its connect timeout here in
  // seconds, where milliseconds are meant: the limit comes from the handle
  // of the call instead.
  if (GCallHandle) {
    unsigned seconds = 0;
    mysql_get_optionv(GCallHandle, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
    timeoutMs = seconds > 0 ? int(seconds) * 1000 : -1;
  }
  const TSteady::time_point end =
      std::min(timeoutMs > 0 ? TSteady::now() + milliseconds(timeoutMs) : TSteady::time_point::max(),
               GDeadline);
  const unsigned found =
      WaitUntil(std::intptr_t(socket), isRead ? kSocketRead : kSocketWrite, end);
  if (found & (kSocketRead | kSocketWrite)) return 1;
  errno = ETIMEDOUT;
  return -1;
}

}  // namespace

void TClientWait::Install(st_mysql* handle) {
  // 0: the client's default stack for the calls it suspends (256 KiB).
  mysql_options(handle, MYSQL_OPT_NONBLOCK, nullptr);
  mysql_optionsv(handle, MARIADB_OPT_IO_WAIT, reinterpret_cast<void*>(&HookWait));
}

namespace {
// The socket of an established connection, or -1. mysql_get_socket alone
// would also name the socket of a connect in progress, and, once the
// client has dropped a failed connection, the number its socket had, which
// another connection may be using by now: only the established one may be
// changed or cut.
std::intptr_t EstablishedSocket(st_mysql* handle) {
  if (!handle->net.pvio) return -1;
  const my_socket socket = mysql_get_socket(handle);
  return socket == static_cast<my_socket>(-1) ? -1 : std::intptr_t(socket);
}
}  // namespace

void TClientWait::KeepNonBlocking(st_mysql* handle) {
  const std::intptr_t socket = EstablishedSocket(handle);
  if (socket != -1) SetSocketNonBlocking(socket);
}

int TClientWait::WaitFor(st_mysql* handle, int status) {
  // The first wait of a connect comes before its TLS handshake.
  KeepNonBlocking(handle);
  TSteady::time_point end = GDeadline;
  if (status & MYSQL_WAIT_TIMEOUT) {
    end = std::min(end, TSteady::now() + milliseconds(mysql_get_timeout_value_ms(handle)));
  } else {
    // Reads and writes inside TLS come without the client's limit (its
    // TLS layer drops it): the connection's read or write timeout applies
    // here, as it does to the same wait without TLS.
    unsigned seconds = 0;
    mysql_get_optionv(handle,
                      (status & MYSQL_WAIT_WRITE) ? MYSQL_OPT_WRITE_TIMEOUT : MYSQL_OPT_READ_TIMEOUT,
                      &seconds);
    if (seconds > 0) end = std::min(end, TSteady::now() + std::chrono::seconds(seconds));
  }
  const unsigned asked = unsigned(status) & (kSocketRead | kSocketWrite | kSocketExcept);
  if (asked == 0) {
    // Only a time to wait (nothing the client does today): wait it out.
    WaitUntil(std::intptr_t(-1), 0, end);
    return MYSQL_WAIT_TIMEOUT;
  }
  const std::intptr_t socket = std::intptr_t(mysql_get_socket(handle));
  const unsigned found = WaitUntil(socket, asked, end);
  if (found) return int(found & asked) | int(found & kSocketExcept);
  if (!(status & MYSQL_WAIT_TIMEOUT)) {
    // A wait that took no limit from the client (inside TLS) cannot be
    // ended by telling it so: it would only wait again. Its connection is
    // cut instead, so the call fails at once; LastEnd says why.
    if (EstablishedSocket(handle) == socket) ShutDownSocket(socket);
    return int(asked);
  }
  return MYSQL_WAIT_TIMEOUT;
}

int TClientWait::WaitForAny(std::vector<TSocketWaitEntry>& sockets, TTimePoint end) {
  TInCall waiting;
  const TEnd before = GLastEnd;
  const bool own = end < GDeadline;
  const int found = SlicedWait(std::min(end, GDeadline), [&](int ms) {
    const int rc = WaitForSockets(sockets.data(), sockets.size(), ms);
    if (rc >= 0) return rc;
    // As for one socket: the clients' next steps find out.
    for (TSocketWaitEntry& s : sockets) s.Found = s.Events;
    return int(sockets.size());
  });
  if (found > 0) return found;
  if (GLastEnd == TEnd::TimedOut && own && TSteady::now() < GDeadline) {
    // Only the caller's own time, which this thread's waits know nothing of.
    GLastEnd = before;
    return 0;
  }
  return -1;
}

void TClientWait::NoteEnd(TEnd end) { GLastEnd = end; }

TClientWait::TEnd TClientWait::LastEnd() { return GLastEnd; }

void TClientWait::Reset() { GLastEnd = TEnd::None; }

bool TClientWait::Waiting() { return GCallDepth > 0; }

bool TClientWait::DeadlinePassed() { return TSteady::now() >= GDeadline; }

void TClientWait::WaitBeside(const std::function<bool(milliseconds)>& ready,
                             const QString& cancelled, const QString& timedOut) {
  TInCall waiting;
  while (!ready(kSlice)) {
    if (Cancelled()) throw EDatabaseError(cancelled, 0, TDbFailure::Cancelled);
    if (TSteady::now() >= GDeadline) throw EDatabaseError(timedOut, 0, TDbFailure::NoAnswer);
    RunPump();
  }
}

void TClientWait::Pump() { RunPump(); }

void TClientWait::Serve(const QString& cancelled) {
  {
    TInCall waiting;
    RunPump();
  }
  if (Cancelled()) throw EDatabaseError(cancelled, 0, TDbFailure::Cancelled);
}

TClientWait::TDeadline::TDeadline(milliseconds budget) : FSaved(GDeadline) {
  GDeadline = std::min(GDeadline, TSteady::now() + budget);
}

TClientWait::TDeadline::~TDeadline() { GDeadline = FSaved; }

bool TClientWait::TDeadline::Passed() const { return TSteady::now() >= GDeadline; }

TClientWait::TCancelOn::TCancelOn(const std::atomic<bool>& cancel) : FSaved(GCancel) {
  GCancel = &cancel;
}

TClientWait::TCancelOn::~TCancelOn() { GCancel = FSaved; }

TClientWait::TPump::TPump(std::function<void()> pump) : FSaved(std::move(GPump)) {
  GPump = std::move(pump);
}

TClientWait::TPump::~TPump() { GPump = std::move(FSaved); }

TClientWait::TInCall::TInCall(st_mysql* handle) : FSaved(GCallHandle) {
  ++GCallDepth;
  if (handle) GCallHandle = handle;
}

TClientWait::TInCall::~TInCall() {
  --GCallDepth;
  GCallHandle = FSaved;
}
