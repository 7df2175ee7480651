#include "db/socket_wait.h"

#include <winsock2.h>

// select rather than WSAPoll: WSAPoll does not report a refused connect.
int WaitForSocket(my_socket socket, bool forRead, int timeoutMs) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(socket, &ready);
  FD_SET(socket, &failed);
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return ::select(0, forRead ? &ready : nullptr, forRead ? nullptr : &ready, &failed,
                  timeoutMs < 0 ? nullptr : &tv);
}
