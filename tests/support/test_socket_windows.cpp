/*
 * Does the loopback socket work through Winsock, which must be started before a socket can be
 * made. The three calls that create sockets from nothing therefore go through Started() first,
 * while the others rely on the handle they receive having come from one of those. Handles travel
 * as TTestSocket and are cast back to SOCKET at each system call.
 */
#include "tests/support/test_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {
bool Started() {
  // The static initialiser runs WSAStartup once, even with several threads calling, and later
  // calls reuse its result, so a failed start is not tried again.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
}  // namespace

TTestSocket BindLoopback(quint16& port, bool listen) {
  if (!Started()) return kNoTestSocket;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoTestSocket;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (listen && ::listen(s, 16) != 0) ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::closesocket(s);
    return kNoTestSocket;
  }
  port = ntohs(a.sin_port);
  return TTestSocket(s);
}

TTestSocket AcceptWithin(TTestSocket listener, int timeoutMs) {
  if (!ReadableWithin(listener, timeoutMs)) return kNoTestSocket;
  const SOCKET s = ::accept(SOCKET(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kNoTestSocket : TTestSocket(s);
}

TTestSocket ConnectLoopback(quint16 port) {
  if (!Started()) return kNoTestSocket;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (s == INVALID_SOCKET || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    return kNoTestSocket;
  }
  return TTestSocket(s);
}

TTestSocket ConnectLoopbackBegun(quint16 port) {
  if (!Started()) return kNoTestSocket;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoTestSocket;
  u_long on = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  // The socket must be non-blocking before connect, or connect would wait for the outcome. Winsock
  // reports a connect still in progress as WSAEWOULDBLOCK, so only other errors close the socket.
  if (::ioctlsocket(s, FIONBIO, &on) != 0 ||
      (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 &&
       ::WSAGetLastError() != WSAEWOULDBLOCK)) {
    ::closesocket(s);
    return kNoTestSocket;
  }
  return TTestSocket(s);
}

bool ReadableWithin(TTestSocket socket, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(SOCKET(socket), &readable);
  // select takes seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // Winsock ignores the first argument, so 0 does here. A timeout gives 0 and an error gives a
  // negative value; both come back as false.
  return ::select(0, &readable, nullptr, nullptr, &tv) > 0;
}

int ReceiveSome(TTestSocket socket, char* buffer, int size) {
  return ::recv(SOCKET(socket), buffer, size, 0);
}

int SendAll(TTestSocket socket, const char* data, int size) {
  int sent = 0;
  while (sent < size) {
    // send may take fewer bytes than offered, so each pass goes on from data + sent until size is
    // reached.
    const int n = ::send(SOCKET(socket), data + sent, size - sent, 0);
    if (n <= 0) return n < 0 ? -1 : sent;
    sent += n;
  }
  return sent;
}

void CloseTestSocket(TTestSocket socket) {
  if (socket != kNoTestSocket) ::closesocket(SOCKET(socket));
}
