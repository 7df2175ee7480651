#pragma once

#include <QByteArray>
#include <QString>

struct st_mysql;

// The program's own client side of the logins that send the password
// itself rather than an answer to a challenge: sha256_password and
// caching_sha2_password (MySQL 8's default), mysql_clear_password and
// dialog (PAM, LDAP). The client library's SHA-2 plugins send it in clear
// over any TLS, verified or not, and encrypt it to whatever key the server
// sends when there is none; these send it only
//  - in clear over TLS whose certificate was verified (tls=required, ca=);
//  - for the two SHA-2 logins, encrypted (RSA-OAEP) to the key pinned in the
//    site file (server_public_key=) on a link without TLS;
// and otherwise keep it, failing the login (caching_sha2_password's
// challenge-response still goes first: it needs no password). On Windows
// the client ships none of these, so there too they are the program's.
//
// Registered once with the client library, before any connect, in place of
// the client's own (InitMySqlClientLibrary).
void RegisterAuthPlugins();

// What a connect in progress on this thread lets these plugins do; set by
// TTlsHandshake for its handle (client_tls.h).
struct TAuthRules {
  bool Known = false;     // a connect of the program's, with its rules
  bool Verified = false;  // TLS was required and its certificate checked
  QString ServerPublicKeyFile;
  // The site file's section, for messages: "[servers]".
  QString Source;
};
TAuthRules AuthRulesOf(st_mysql* handle);

// Why a plugin kept the password: which login the server asked for, and
// whether TLS of an unchecked certificate was in the way of the pinned key.
struct TPasswordKept {
  QString Plugin;
  bool UncheckedTls = false;
};
// Tells the connect in progress that its password was kept back.
void NotePasswordKept(st_mysql* handle, const TPasswordKept& kept);

// A PEM file of an RSA public key as the site file names it, read with the
// site file's checks (a regular file of a few KiB that others cannot
// change). Raises EDatabaseError naming the setting when it is not one.
QByteArray LoadServerPublicKey(const QString& fileName, const QString& source);
