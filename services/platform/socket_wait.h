#pragma once

#include <cstddef>
#include <cstdint>

// What a wait for a socket asks for and what it found; the values are those
// of the MySQL client's non-blocking API (MYSQL_WAIT_READ and so on), so the
// database layer passes them through unchanged.
enum TSocketEvent : unsigned {
  kSocketRead = 1,
  kSocketWrite = 2,
  // Windows reports a refused or failed connect here, not as writable.
  kSocketExcept = 4,
};

// Waits until a socket (the system's handle: a file descriptor, or a SOCKET
// on Windows) is ready for one of `events`, or until timeoutMs milliseconds
// have passed (negative: no limit). Returns the events found (above 0), 0 when
// the time ran out, below 0 when the wait itself failed. A socket in error or
// closed by the peer counts as ready for what was asked: the next read or
// write finds the error.
int WaitForSocket(std::intptr_t socket, unsigned events, int timeoutMs);

// One socket of a wait for several: what is asked of it (Events) and, after
// the wait, what was found (Found, 0 when it is not ready).
struct TSocketWaitEntry {
  std::intptr_t Socket = -1;
  unsigned Events = 0;
  unsigned Found = 0;
};

// The most sockets one WaitForSockets takes (the size of the system's set
// on Windows).
constexpr std::size_t kMaxSocketsPerWait = 64;

// Waits until one or more of `count` sockets (at most kMaxSocketsPerWait)
// is ready for one of its events, or until timeoutMs milliseconds have
// passed (negative: no limit), with each socket's readiness counted as
// WaitForSocket counts it. Returns the number of sockets found ready (their
// Found set, every other Found 0), 0 when the time ran out, below 0 when
// the wait itself failed.
int WaitForSockets(TSocketWaitEntry* sockets, std::size_t count, int timeoutMs);

// Ends the socket's traffic both ways (the handle stays open for its owner
// to close): a read or write waiting on it, or coming next, finds the
// connection closed at once.
void ShutDownSocket(std::intptr_t socket);

// Puts the socket into non-blocking mode (it may be in it already), so a
// read or write that would have to wait returns at once instead.
void SetSocketNonBlocking(std::intptr_t socket);
