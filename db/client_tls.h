#pragma once

#include "db/database_error.h"
#include "services/tls_setting.h"

#include <QString>

struct st_mysql;

// The TLS side of a connect, for TSqlConnection.
//
// The client is given an address, never the host's name (see
// resolve_host.h); Required still checks the server's certificate against
// the name (TTlsHandshake). And no connection sends the password itself
// (mysql_clear_password; dialog, which sends what it is asked;
// sha256_password and caching_sha2_password, which send it in clear over
// any TLS) unless the certificate was verified, or, for the last two, to a
// key pinned in the site file: without that the other end may be anyone on
// the way, who can also end the TLS himself. mysql_old_password is never
// used.

// Sets the TLS options of a handle before its connect to one of the
// addresses of `host` (the server's name or address as the settings give
// it), as the connection's setting asks (see TTlsMode). Required without a
// CA, or with a CA file that cannot be read, is refused here with a message
// naming the site setting; nothing has been sent to the server then.
void ApplyTlsSetting(st_mysql* handle, const TTlsSetting& tls, const QString& host);

// Lets TTlsHandshake follow the client's connects. Once per process, with
// the client library's initialisation, before any connection exists.
void WatchClientConnects();

// For its lifetime a connect of `handle` (prepared by ApplyTlsSetting with
// `tls`) is in progress on this thread: its TLS handshake runs in this
// thread's waits, and with Required the client checks the certificate
// against the host's name rather than the address connected to.
class TTlsHandshake {
 public:
  TTlsHandshake(st_mysql* handle, const TTlsSetting& tls);
  ~TTlsHandshake();
  TTlsHandshake(const TTlsHandshake&) = delete;
  TTlsHandshake& operator=(const TTlsHandshake&) = delete;
};

// What a connect that failed on a handle prepared with `tls` means: NoTls
// or Untrusted when TLS was required and could not be had, CleartextRefused
// when the server asked for a login that would have sent the password where
// these rules keep it (see ApplyTlsSetting, client_auth.h), else `other`.
TDbFailure TlsFailureOf(st_mysql* handle, const TTlsSetting& tls, TDbFailure other);

// Why the password was kept back on a connect that failed with
// CleartextRefused, in the operator's language, naming the login the
// server asked for and what to configure: "服务器要求 caching_sha2_password
// 登录：请在站点设置[servers]中给它配置 ca=（tls=required）或
// server_public_key=".
QString PasswordKeptText(st_mysql* handle, const TTlsSetting& tls);

// False when TLS was required and the connected handle is not encrypted
// after all (a client library built without TLS would let that pass).
bool TlsRequirementMet(st_mysql* handle, const TTlsSetting& tls);

// The TLS version of a connected handle when it is one of the old ones
// (TLS 1.0, 1.1) that Preferred still takes, e.g. "TLSv1.0"; else empty.
QString OldTlsVersion(st_mysql* handle);

// Empties the TLS library's list of errors of the calling thread, before a
// client call. Connector/C 3.3 leaves a failed TLS read's errors there (a
// connection the server killed, a socket cut for a timeout), and the next
// TLS call of the same thread, on any connection, would take them for its
// own failure and drop its connection too. The program and the client share
// one TLS library for this to reach it (on Windows its DLLs ship beside
// qinghe.exe).
void ForgetTlsErrorsOfThisThread();
