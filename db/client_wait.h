#pragma once

#include <atomic>
#include <chrono>

struct st_mysql;

// Every wait of the MySQL client for a server passes through here: Install
// makes this the I/O wait of a client handle (MariaDB Connector/C's
// MARIADB_OPT_IO_WAIT). The client still gives each wait its own limit (the
// connect, read or write timeout of the connection); this adds two limits of
// the calling thread, which only this thread ever sets or reads, so no
// client handle is touched by another thread:
//  - a deadline for a whole piece of work, e.g. one keep-alive tick, so the
//    user-interface thread is never held longer than that, however many
//    statements and connects the work needs;
//  - a cancel flag that another thread may set (an atomic it owns) when the
//    program ends: the waits of this thread then end within a twentieth of a
//    second, and the statement or connect fails.
// A wait that ends for either reason or for the client's own limit fails
// the client call like a timeout; LastEnd tells which it was.
class TClientWait {
 public:
  using TTimePoint = std::chrono::steady_clock::time_point;
  enum class TEnd { None, TimedOut, Cancelled };

  // Makes the hook the handle's I/O wait; before its connect.
  static void Install(st_mysql* handle);

  // How this thread's last wait that did not see its socket ready ended,
  // since the last Reset.
  static TEnd LastEnd();
  static void Reset();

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
};
