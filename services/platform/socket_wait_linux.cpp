#include "services/platform/socket_wait.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

int WaitForSocket(std::intptr_t socket, unsigned events, int timeoutMs) {
  pollfd p{};
  p.fd = int(socket);
  if (events & kSocketRead) p.events |= POLLIN;
  if (events & (kSocketWrite | kSocketExcept)) p.events |= POLLOUT;
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) return rc;
  unsigned found = 0;
  if (p.revents & POLLIN) found |= kSocketRead;
  if (p.revents & POLLOUT) found |= kSocketWrite;
  // An error or a hang-up ends the wait for whatever was asked.
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) found |= events;
  return found ? int(found) : int(events);
}

void ShutDownSocket(std::intptr_t socket) { ::shutdown(int(socket), SHUT_RDWR); }

void SetSocketNonBlocking(std::intptr_t socket) {
  const int flags = ::fcntl(int(socket), F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(int(socket), F_SETFL, flags | O_NONBLOCK);
}
