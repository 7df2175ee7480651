/*
 * Polls one socket, starting again when a signal interrupts.
 */
#include "db/socket_wait.h"

#include <poll.h>

#include <cerrno>

int WaitForSocket(my_socket socket, bool forRead, int timeoutMs) {
  pollfd p{};
  p.fd = socket;
  p.events = forRead ? POLLIN : POLLOUT;
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
  } while (rc < 0 && errno == EINTR);
  // Also above 0 for POLLERR or POLLHUP, so a refused connect ends the wait.
  return rc;
}
