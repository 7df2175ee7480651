/*
 * Waits for sockets with poll and translates between the TSocketEvent bits and poll's own flags.
 * Both waits take the same path: build the pollfd entries, poll again after an interrupting
 * signal, then fold errors and hang-ups into the events asked for. Nothing is kept between calls,
 * and the handles stay the caller's.
 */
#include "services/platform/socket_wait.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <vector>

int WaitForSocket(std::intptr_t socket, unsigned events, int timeoutMs) {
  pollfd p{};
  p.fd = int(socket);
  if (events & kSocketRead) p.events |= POLLIN;
  // poll has no separate exception event: a connect that ends, well or badly, wakes POLLOUT, so
  // kSocketExcept asks for that too.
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
  // poll found something here, so flags not translated above still count as what was asked; 0
  // would read as a timeout.
  return found ? int(found) : int(events);
}

int WaitForSockets(TSocketWaitEntry* sockets, std::size_t count, int timeoutMs) {
  if (count > kMaxSocketsPerWait) return -1;
  std::vector<pollfd> polled(count);
  for (std::size_t i = 0; i < count; ++i) {
    sockets[i].Found = 0;
    polled[i].fd = int(sockets[i].Socket);
    if (sockets[i].Events & kSocketRead) polled[i].events |= POLLIN;
    if (sockets[i].Events & (kSocketWrite | kSocketExcept)) polled[i].events |= POLLOUT;
  }
  int rc;
  do {
    rc = ::poll(polled.data(), nfds_t(count), timeoutMs < 0 ? -1 : timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) return rc;
  int ready = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const short revents = polled[i].revents;
    // Not ready: Found keeps the 0 set before the wait.
    if (!revents) continue;
    unsigned found = 0;
    if (revents & POLLIN) found |= kSocketRead;
    if (revents & POLLOUT) found |= kSocketWrite;
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) found |= sockets[i].Events;
    sockets[i].Found = found ? found : sockets[i].Events;
    ++ready;
  }
  return ready;
}

void ShutDownSocket(std::intptr_t socket) { ::shutdown(int(socket), SHUT_RDWR); }

void SetSocketNonBlocking(std::intptr_t socket) {
  const int flags = ::fcntl(int(socket), F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(int(socket), F_SETFL, flags | O_NONBLOCK);
}
