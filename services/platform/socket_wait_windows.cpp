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
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int rc = ::select(0, &readable, &writable, &failed, timeoutMs < 0 ? nullptr : &tv);
  if (rc <= 0) return rc < 0 ? -1 : 0;
  unsigned found = 0;
  if (FD_ISSET(s, &readable)) found |= kSocketRead;
  if (FD_ISSET(s, &writable)) found |= kSocketWrite;
  if (FD_ISSET(s, &failed)) found |= kSocketExcept | (events & (kSocketRead | kSocketWrite));
  return int(found);
}

void ShutDownSocket(std::intptr_t socket) { ::shutdown(SOCKET(socket), SD_BOTH); }

void SetSocketNonBlocking(std::intptr_t socket) {
  u_long on = 1;
  ::ioctlsocket(SOCKET(socket), FIONBIO, &on);
}
