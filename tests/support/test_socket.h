#pragma once

#include <QtGlobal>

#include <cstdint>

// Loopback TCP for the tests' own stand-ins of servers (a port that refuses,
// a server that never answers, a proxy that stops passing bytes on): the
// same calls on Linux and under Wine. A socket is the system's handle.
using TTestSocket = std::intptr_t;
constexpr TTestSocket kNoTestSocket = -1;

// A socket bound to 127.0.0.1 on a free port; listening when asked (else
// every connect to it is refused). port receives the port.
TTestSocket BindLoopback(quint16& port, bool listen);
// The next waiting connection, or kNoTestSocket after timeoutMs.
TTestSocket AcceptWithin(TTestSocket listener, int timeoutMs);
TTestSocket ConnectLoopback(quint16 port);
// A non-blocking socket whose connect to 127.0.0.1:port has begun and not
// yet ended, as a client's connect is while it waits.
TTestSocket ConnectLoopbackBegun(quint16 port);
// Whether the socket can be read (or was closed by its peer) within
// timeoutMs milliseconds.
bool ReadableWithin(TTestSocket socket, int timeoutMs);
// As the system's recv and send: bytes moved, 0 at the peer's end, below 0
// on an error.
int ReceiveSome(TTestSocket socket, char* buffer, int size);
int SendAll(TTestSocket socket, const char* data, int size);
void CloseTestSocket(TTestSocket socket);
