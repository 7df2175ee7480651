#include "services/platform/socket_wait.h"

#include <winsock2.h>

// select rather than WSAPoll: WSAPoll does not report a refused connect.
int WaitForSocket(std::intptr_t socket, bool forRead, int timeoutMs) {
  const SOCKET s = SOCKET(socket);
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return ::select(0, forRead ? &ready : nullptr, forRead ? nullptr : &ready, &failed,
                  timeoutMs < 0 ? nullptr : &tv);
}
