#include "services/platform/host_names.h"

#include <QByteArray>

// The resolver is the same call on both systems; only where it is declared,
// and that Windows Sockets must be started first, differ.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace {
bool SocketsStarted() {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
#else
  return true;
#endif
}
}  // namespace

QString ResolveIPv4(const QString& name) {
  if (name.isEmpty() || !SocketsStarted()) return QString();
  const QByteArray host = name.toUtf8();
  if (host.contains('\0')) return QString();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // A numeric address names no host, so it resolves to nothing; a server
  // list row with a numeric address says so (srv_addr_is_ip) and is used as
  // it stands.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.constData(), nullptr, &hints, &found) == 0) {
    freeaddrinfo(found);
    return QString();
  }
  hints.ai_flags = 0;
  if (getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || !found) return QString();
  QString result;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    char buf[INET_ADDRSTRLEN] = {};
    auto* sin = reinterpret_cast<sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) {
      result = QString::fromLatin1(buf);
      break;
    }
  }
  freeaddrinfo(found);
  return result;
}
