#pragma once

#include "db/database_error.h"
#include "services/tls_setting.h"

struct st_mysql;

// The TLS side of a connect, for TSqlConnection.

// Sets the TLS options of a handle before its connect, as the connection's
// setting asks (see TTlsMode). Required without a CA, or with a CA file that
// cannot be read, is refused here with a message naming the site setting;
// nothing has been sent to the server then.
void ApplyTlsSetting(st_mysql* handle, const TTlsSetting& tls);

// What a connect that failed on a handle prepared with `tls` means: NoTls
// or Untrusted when TLS was required and could not be had, else `other`.
TDbFailure TlsFailureOf(st_mysql* handle, const TTlsSetting& tls, TDbFailure other);

// A Preferred connect that failed in its TLS handshake: a server that
// offers TLS with protocol versions or ciphers this client no longer takes
// (old MySQL servers offer TLS 1.0 and 1.1 only). It is worth one more
// connect without TLS, which such a server still accepts.
bool TlsWorthPlainRetry(st_mysql* handle, const TTlsSetting& tls);

// False when TLS was required and the connected handle is not encrypted
// after all (a client library built without TLS would let that pass).
bool TlsRequirementMet(st_mysql* handle, const TTlsSetting& tls);

// Empties the TLS library's list of errors of the calling thread, before a
// client call. Connector/C 3.3 leaves a failed TLS read's errors there (a
// connection the server killed, a socket cut for a timeout), and the next
// TLS call of the same thread, on any connection, would take them for its
// own failure and drop its connection too. The program and the client share
// one TLS library for this to reach it (on Windows its DLLs ship beside
// qinghe.exe).
void ForgetTlsErrorsOfThisThread();
