#include "db/client_tls.h"

#include "db/client_wait.h"

#include <QFileInfo>

#include <errmsg.h>
#include <mysql.h>
#include <openssl/err.h>

#include <utility>

// Told of every read and write of the client, on the thread that makes it
// (exported by Connector/C for tracing, declared by no header of it).
extern "C" int ma_pvio_register_callback(my_bool registerCallback,
                                         void (*callback)(int mode, MYSQL* mysql,
                                                          const unsigned char* buffer,
                                                          size_t length));

namespace {

// Every authentication plugin of Connector/C 3.3 but the two that send the
// password as it is (mysql_clear_password) or answer what the server asks
// (dialog). The client compares each name the server asks for with this
// list as a substring.
const char kUnverifiedAuth[] =
    "mysql_native_password,mysql_old_password,caching_sha2_password,sha256_password,"
    "client_ed25519,auth_gssapi_client";

// Preferred takes what old servers' TLS libraries know: TLS 1.0 and 1.1,
// which sign with MD5 and SHA-1, and smaller keys. OpenSSL 3 allows them at
// security level 0 only.
const char kOldServersCiphers[] = "DEFAULT:@SECLEVEL=0";

// The connect in progress on this thread; the client makes its reads and
// writes on this thread.
struct TConnect {
  st_mysql* Handle = nullptr;
  bool Required = false;
  bool Named = false;
};
thread_local TConnect* GConnect = nullptr;

// The client's reads and writes while a connect of this thread is in
// progress:
//  - The client sets the socket of a new connection blocking, and a
//    greeting that is there at once is read without a wait: the TLS
//    handshake would then run in blocking reads, out of reach of this
//    thread's deadline and cancel flag. So the socket is made non-blocking
//    again, the request for TLS among the writes.
//  - The client checks the certificate against its host, which it took
//    from the connect (an address) after reading the greeting. Before the
//    handshake (the request for TLS is the first write after the greeting)
//    the host becomes the name as the settings give it, which the client
//    holds as its default host (MARIADB_OPT_HOST, set by ApplyTlsSetting):
//    the two are swapped, so either is freed by the client, as it made it.
void DuringConnect(int mode, MYSQL* mysql, const unsigned char*, size_t) {
  TConnect* c = GConnect;
  if (!c || c->Handle != mysql) return;
  TClientWait::KeepNonBlocking(mysql);
  if (mode == 1 && c->Required && !c->Named && mysql->host && mysql->options.host) {
    std::swap(mysql->host, mysql->options.host);
    c->Named = true;
  }
}

bool ServerOffersTls(st_mysql* h) {
  unsigned long capabilities = 0;
  if (mariadb_get_infov(h, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) != 0) return true;
  return (capabilities & CLIENT_SSL) != 0;
}

}  // namespace

void ApplyTlsSetting(st_mysql* h, const TTlsSetting& tls, const QString& host) {
  my_bool on = 1, off = 0;
  if (tls.Mode != TTlsMode::Required)
    mysql_optionsv(h, MARIADB_OPT_RESTRICTED_AUTH, kUnverifiedAuth);
  switch (tls.Mode) {
    case TTlsMode::Off:
      mysql_optionsv(h, MYSQL_OPT_SSL_ENFORCE, &off);
      return;
    case TTlsMode::Preferred:
      // Despite its name this only asks for TLS: the client goes on in the
      // plain protocol when the server offers none (never after a failed
      // handshake), and checks no certificate.
      mysql_optionsv(h, MYSQL_OPT_SSL_ENFORCE, &on);
      mysql_optionsv(h, MYSQL_OPT_SSL_CIPHER, kOldServersCiphers);
      return;
    case TTlsMode::Required:
      break;
  }
  if (tls.CaFile.isEmpty())
    throw EDatabaseError(
        QStringLiteral("站点设置%1要求加密连接（tls=required），但没有指定CA证书（ca=）")
            .arg(tls.Source));
  const QFileInfo ca(tls.CaFile);
  if (!ca.isFile() || !ca.isReadable())
    throw EDatabaseError(
        QStringLiteral("站点设置%1的CA证书文件无法读取：%2").arg(tls.Source, tls.CaFile));
  // The TLS library opens the file itself, and takes UTF-8 names on Windows
  // as well.
  const QByteArray caFile = tls.CaFile.toUtf8();
  mysql_optionsv(h, MYSQL_OPT_SSL_ENFORCE, &on);
  mysql_optionsv(h, MYSQL_OPT_SSL_CA, caFile.constData());
  // Verification also refuses a server without TLS, and checks that the
  // certificate names the host: the name the settings give (TTlsHandshake),
  // no host being the local one.
  mysql_optionsv(h, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
  const QByteArray name = (host.isEmpty() ? QStringLiteral("localhost") : host).toUtf8();
  mysql_optionsv(h, MARIADB_OPT_HOST, name.constData());
}

void WatchClientConnects() { ma_pvio_register_callback(1, DuringConnect); }

TTlsHandshake::TTlsHandshake(st_mysql* handle, const TTlsSetting& tls) {
  GConnect = new TConnect{handle, tls.Mode == TTlsMode::Required, false};
}

TTlsHandshake::~TTlsHandshake() {
  delete GConnect;
  GConnect = nullptr;
}

TDbFailure TlsFailureOf(st_mysql* h, const TTlsSetting& tls, TDbFailure other) {
  if (mysql_errno(h) == CR_PLUGIN_NOT_ALLOWED) return TDbFailure::CleartextRefused;
  if (tls.Mode != TTlsMode::Required || mysql_errno(h) != CR_SSL_CONNECTION_ERROR) return other;
  return ServerOffersTls(h) ? TDbFailure::Untrusted : TDbFailure::NoTls;
}

bool TlsRequirementMet(st_mysql* h, const TTlsSetting& tls) {
  return tls.Mode != TTlsMode::Required || mysql_get_ssl_cipher(h) != nullptr;
}

QString OldTlsVersion(st_mysql* h) {
  const char* version = nullptr;
  if (!mysql_get_ssl_cipher(h) ||
      mariadb_get_infov(h, MARIADB_CONNECTION_TLS_VERSION, &version) != 0 || !version)
    return QString();
  const QString v = QString::fromLatin1(version);
  return v == QLatin1String("TLSv1.0") || v == QLatin1String("TLSv1.1") ? v : QString();
}

void ForgetTlsErrorsOfThisThread() { ERR_clear_error(); }
