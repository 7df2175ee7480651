#include "tests/support/test_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

TTestSocket BindLoopback(quint16& port, bool listen) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return kNoTestSocket;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // sin_port is still 0 here, so the system picks a free port, and getsockname writes that choice
  // back into a.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (listen && ::listen(s, 16) != 0) ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    return kNoTestSocket;
  }
  port = ntohs(a.sin_port);
  return s;
}

TTestSocket AcceptWithin(TTestSocket listener, int timeoutMs) {
  if (!ReadableWithin(listener, timeoutMs)) return kNoTestSocket;
  const int s = ::accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return s < 0 ? kNoTestSocket : s;
}

TTestSocket ConnectLoopback(quint16 port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (s >= 0) ::close(s);
    return kNoTestSocket;
  }
  return s;
}

TTestSocket ConnectLoopbackBegun(quint16 port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  // A non-blocking connect usually returns -1 with EINPROGRESS while the handshake goes on, so
  // that error counts as success.
  if (s < 0 ||
      (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)) {
    if (s >= 0) ::close(s);
    return kNoTestSocket;
  }
  return s;
}

bool ReadableWithin(TTestSocket socket, int timeoutMs) {
  pollfd p{int(socket), POLLIN, 0};
  int rc;
  // A signal that interrupts poll is not a timeout, so the wait starts again.
  do {
    rc = ::poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

int ReceiveSome(TTestSocket socket, char* buffer, int size) {
  return int(::recv(int(socket), buffer, size_t(size), 0));
}

int SendAll(TTestSocket socket, const char* data, int size) {
  int sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL makes a closed peer an error return; without it SIGPIPE could end the test
    // process. If 4 of 10 bytes are taken, the next call sends 6 from data + 4.
    const ssize_t n = ::send(int(socket), data + sent, size_t(size - sent), MSG_NOSIGNAL);
    if (n <= 0) return n < 0 ? -1 : sent;
    sent += int(n);
  }
  return sent;
}

void CloseTestSocket(TTestSocket socket) {
  if (socket != kNoTestSocket) ::close(int(socket));
}
