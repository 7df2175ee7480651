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

// The host as the resolver takes it; empty when it cannot name a host.
QByteArray HostBytes(const QString& text) {
  const QByteArray host = text.toUtf8();
  return host.contains('\0') ? QByteArray() : host;
}

bool Numeric(const QByteArray& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.constData(), nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

QString AddressText(const addrinfo* a) {
  char buf[INET6_ADDRSTRLEN] = {};
  const void* raw = nullptr;
  if (a->ai_family == AF_INET)
    raw = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
  else if (a->ai_family == AF_INET6)
    raw = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
  if (!raw || !inet_ntop(a->ai_family, raw, buf, sizeof buf)) return QString();
  return QString::fromLatin1(buf);
}
}  // namespace

bool IsNumericHost(const QString& text) {
  const QByteArray host = HostBytes(text);
  return !host.isEmpty() && SocketsStarted() && Numeric(host);
}

THostAddresses LookUpHost(const QString& name) {
  THostAddresses result;
  const QByteArray host = HostBytes(name);
  if (host.isEmpty() || !SocketsStarted() || Numeric(host)) return result;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.constData(), nullptr, &hints, &found);
  if (rc != 0) {
    // Only a name the name servers say does not exist (or has no address)
    // is NotFound; everything else is their failure, which may pass.
    bool missing = rc == EAI_NONAME;
#ifdef EAI_NODATA
    missing = missing || rc == EAI_NODATA;
#endif
    result.Result = missing ? THostAddresses::NotFound : THostAddresses::NoAnswer;
    return result;
  }
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const QString text = AddressText(a);
    if (!text.isEmpty() && !result.Addresses.contains(text)) result.Addresses << text;
  }
  freeaddrinfo(found);
  result.Result = result.Addresses.isEmpty() ? THostAddresses::NotFound : THostAddresses::Found;
  return result;
}
