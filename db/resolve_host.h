#pragma once

#include "services/platform/host_names.h"

#include <QString>

// Looks a host name up the one way the program does: the system's resolver
// runs on a thread of its own while the calling thread waits as a client
// call would (client_wait.h), so the name counts against the same deadline,
// ends on the same cancel flag and serves the same pump as the connect that
// follows. A resolver that is still at work when the wait ends is left to
// finish alone.
//
// Returns Found (the addresses in the resolver's order) or NotFound. Raises
// EDatabaseError, naming `what` (the server as "host:port", or the name),
// when the name servers fail or do not answer in time, "无法解析服务器名称:
// %1（域名服务器没有应答）" (TDbFailure::NoAnswer, which may heal); and
// Cancelled when this thread's waits are cancelled first.
THostAddresses ResolveHost(const QString& name, const QString& what);

// The addresses to connect to for a server's host, in the order to try
// them: a numeric address as it is, a name through ResolveHost, no host as
// "localhost" (the client's meaning of it). A name that does not
// exist raises "无法解析服务器名称: %1（名称不存在）" (TDbFailure::
// CannotConnect, which may heal: the name may be back).
QStringList ServerAddresses(const QString& host, const QString& what);
