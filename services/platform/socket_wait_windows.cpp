/*
 * Waits for sockets with select, keeping the contract of socket_wait.h. Each wait fills three sets
 * from the events asked for, lets select reduce them to the sockets that are ready, and turns what
 * is left back into TSocketEvent bits. Every socket also goes into the exception set, whether or
 * not the caller asked for kSocketExcept.
 */
#include "services/platform/socket_wait.h"

#include <winsock2.h>

// select rather than WSAPoll: WSAPoll does not report a refused connect.
int WaitForSocket(std::intptr_t socket, unsigned events, int timeoutMs) {
  const SOCKET s = SOCKET(socket);
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  if (events & kSocketRead) FD_SET(s, &readable);
  if (events & kSocketWrite) FD_SET(s, &writable);
  // A connect that fails shows only in the exception set.
  FD_SET(s, &failed);
  // Whole seconds and the rest in microseconds: 2500 ms becomes 2 s and 500000 µs. For a negative
  // timeout the value goes unused, as select then gets a null pointer and waits without limit.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int rc = ::select(0, &readable, &writable, &failed, timeoutMs < 0 ? nullptr : &tv);
  if (rc <= 0) return rc < 0 ? -1 : 0;
  unsigned found = 0;
  if (FD_ISSET(s, &readable)) found |= kSocketRead;
  if (FD_ISSET(s, &writable)) found |= kSocketWrite;
  // A failure also counts as the read or write asked for: a refused connect waited on with
  // kSocketWrite gives 4 | 2 = 6.
  if (FD_ISSET(s, &failed)) found |= kSocketExcept | (events & (kSocketRead | kSocketWrite));
  return int(found);
}

int WaitForSockets(TSocketWaitEntry* sockets, std::size_t count, int timeoutMs) {
  static_assert(kMaxSocketsPerWait <= FD_SETSIZE, "one set holds every socket of a wait");
  if (count > kMaxSocketsPerWait) return -1;
  if (count == 0) {
    // select takes no empty sets; a wait for nothing is only time.
    ::Sleep(timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
    return 0;
  }
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  for (std::size_t i = 0; i < count; ++i) {
    const SOCKET s = SOCKET(sockets[i].Socket);
    sockets[i].Found = 0;
    if (sockets[i].Events & kSocketRead) FD_SET(s, &readable);
    if (sockets[i].Events & kSocketWrite) FD_SET(s, &writable);
    FD_SET(s, &failed);
  }
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int rc = ::select(0, &readable, &writable, &failed, timeoutMs < 0 ? nullptr : &tv);
  if (rc <= 0) return rc < 0 ? -1 : 0;
  int ready = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const SOCKET s = SOCKET(sockets[i].Socket);
    unsigned found = 0;
    if (FD_ISSET(s, &readable)) found |= kSocketRead;
    if (FD_ISSET(s, &writable)) found |= kSocketWrite;
    if (FD_ISSET(s, &failed))
      found |= kSocketExcept | (sockets[i].Events & (kSocketRead | kSocketWrite));
    sockets[i].Found = found;
    // Counted here rather than taken from rc, because select counts a socket once for each set it
    // is in: one both readable and writable adds 2 there but 1 here.
    if (found) ++ready;
  }
  return ready;
}

void ShutDownSocket(std::intptr_t socket) { ::shutdown(SOCKET(socket), SD_BOTH); }

void SetSocketNonBlocking(std::intptr_t socket) {
  u_long on = 1;
  ::ioctlsocket(SOCKET(socket), FIONBIO, &on);
}
