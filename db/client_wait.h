#pragma once

#include "services/platform/socket_wait.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

class QString;
struct st_mysql;

// Every wait of the MySQL client for a server passes through here. The
// database layer drives the client through its non-blocking API (see
// client_call.h), so the waiting happens in this loop on every system rather
// than inside the client, where Windows would block in the socket itself.
// The client still gives each wait its own limit (the connect, read or write
// timeout of the connection); this adds what belongs to the calling thread,
// which only this thread ever sets or reads, so no client handle is touched
// by another thread:
//  - a deadline for a whole piece of work, e.g. one keep-alive statement,
//    so the user-interface thread is never held longer than that, however
//    many statements and connects the work needs;
//  - a cancel flag that another thread may set (an atomic it owns), e.g. when
//    the program ends: the waits of this thread then end within a twentieth
//    of a second, and the statement or connect fails;
//  - a pump, run about every twentieth of a second while the thread waits:
//    the user-interface thread serves its window's events there, so a close
//    request is seen while a statement hangs.
// A wait that ends for any of these reasons or for the client's own limit
// fails the client call like a timeout; LastEnd tells which it was.
class TClientWait {
 public:
  using TTimePoint = std::chrono::steady_clock::time_point;
  enum class TEnd { None, TimedOut, Cancelled };

  // Prepares a handle before its connect: the non-blocking API, and the
  // client's own I/O wait (still used inside a TLS handshake) through here.
  static void Install(st_mysql* handle);

  // Keeps the handle's socket (once it has one) in non-blocking mode before
  // and during each call. The client leaves it blocking after its connect
  // and, on Linux, reads and writes TLS records with plain reads and writes
  // that would then block inside the call, out of reach of every limit here.
  static void KeepNonBlocking(st_mysql* handle);

  // Waits for what a non-blocking call of the client asked for (`status`,
  // MYSQL_WAIT_* bits) and returns the status to continue it with: the
  // events found, or MYSQL_WAIT_TIMEOUT when the wait has to end.
  static int WaitFor(st_mysql* handle, int status);

  // For a caller that drives several client calls at once (connect_race.h)
  // and waits for their sockets itself: waits until one or more of
  // `sockets` (at most kMaxSocketsPerWait) is ready for what it asks, as a
  // client call's wait does (this thread's deadline, cancel flag and pump),
  // or until `end`. Returns the number of sockets ready (their Found set);
  // 0 when `end` came first; -1 when this thread's wait has to end (LastEnd
  // says why). The thread counts as waiting meanwhile.
  static int WaitForAny(std::vector<TSocketWaitEntry>& sockets, TTimePoint end);

  // How this thread's last wait that did not see its socket ready ended,
  // since the last Reset.
  static TEnd LastEnd();
  static void Reset();
  // For the same caller: says how the wait of the call it reports ended,
  // which need not have been the thread's last one.
  static void NoteEnd(TEnd end);

  // For work of this thread that waits on something other than a client
  // call (another thread's result): waits as a client call would. `ready`
  // waits at most the slice it is given and says whether the wait is over;
  // between slices the pump runs, and the thread counts as waiting. Throws
  // EDatabaseError (Cancelled with `cancelled`, NoAnswer with `timedOut`)
  // when this thread's waits are cancelled or its deadline passes first.
  static void WaitBeside(const std::function<bool(std::chrono::milliseconds slice)>& ready,
                         const QString& cancelled, const QString& timedOut);
  // Runs the pump when one is set and this thread is not in it already.
  static void Pump();
  // For long work of this thread between client calls whose socket is
  // always ready (a download streaming rows), so no wait ever runs the
  // pump: runs it as a wait would, this thread counting as waiting, then
  // throws EDatabaseError (Cancelled, with `cancelled`) when this thread's
  // waits have been cancelled meanwhile or before.
  static void Serve(const QString& cancelled);

  // This thread is inside a client call (in its wait, or in the pump that
  // the wait runs).
  static bool Waiting();
  // This thread's deadline (see TDeadline) has passed.
  static bool DeadlinePassed();

  // For its lifetime the waits of this thread end at now + budget at the
  // latest (or an earlier deadline already set).
  class TDeadline {
   public:
    explicit TDeadline(std::chrono::milliseconds budget);
    ~TDeadline();
    TDeadline(const TDeadline&) = delete;
    TDeadline& operator=(const TDeadline&) = delete;
    // Whether the budget is spent.
    bool Passed() const;

   private:
    TTimePoint FSaved;
  };

  // For its lifetime the waits of this thread stop as soon as cancel is
  // true. The flag must outlive the object.
  class TCancelOn {
   public:
    explicit TCancelOn(const std::atomic<bool>& cancel);
    ~TCancelOn();
    TCancelOn(const TCancelOn&) = delete;
    TCancelOn& operator=(const TCancelOn&) = delete;

   private:
    const std::atomic<bool>* FSaved;
  };

  // For its lifetime the waits of this thread run pump between their slices.
  // The pump is never run from inside itself: a client call it makes waits
  // without it.
  class TPump {
   public:
    explicit TPump(std::function<void()> pump);
    ~TPump();
    TPump(const TPump&) = delete;
    TPump& operator=(const TPump&) = delete;

   private:
    std::function<void()> FSaved;
  };

  // Marks this thread as inside a client call on `handle` for its lifetime.
  class TInCall {
   public:
    explicit TInCall(st_mysql* handle = nullptr);
    ~TInCall();
    TInCall(const TInCall&) = delete;
    TInCall& operator=(const TInCall&) = delete;

   private:
    st_mysql* FSaved;
  };
};
