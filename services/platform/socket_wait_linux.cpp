#include "services/platform/socket_wait.h"

#include <cerrno>

#include <poll.h>

int WaitForSocket(std::intptr_t socket, bool forRead, int timeoutMs) {
  pollfd p{};
  p.fd = int(socket);
  p.events = forRead ? POLLIN : POLLOUT;
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
  } while (rc < 0 && errno == EINTR);
  return rc;
}
