#include "db/client_tls.h"

#include "db/client_auth.h"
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

// The logins a server may ask for. The client compares each name the
// server asks for with the list as a substring. Those that send the
// password itself are the program's own (client_auth.h) and keep it unless
// the link allows it; mysql_old_password, built into the client and whose
// hash is broken, is never used.
const char kAllowedAuth[] =
    "mysql_native_password,client_ed25519,auth_gssapi_client,caching_sha2_password,"
    "sha256_password,mysql_clear_password,dialog";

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
  TTlsSetting Tls;
};
thread_local TConnect* GConnect = nullptr;
// The last password a plugin of ours kept back on this thread, for the
// message of the failed connect (which ends after TTlsHandshake).
thread_local st_mysql* GKeptHandle = nullptr;
thread_local TPasswordKept GKept;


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
  mysql_optionsv(h, MARIADB_OPT_RESTRICTED_AUTH, kAllowedAuth);
  // A key that cannot be used is a setting to put right before anything is
  // sent, not a login that fails later.
  if (tls.Mode != TTlsMode::Required && !tls.ServerPublicKeyFile.isEmpty())
    LoadServerPublicKey(tls.ServerPublicKeyFile, tls.Source);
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
  GConnect = new TConnect{handle, tls.Mode == TTlsMode::Required, false, tls};
  if (GKeptHandle == handle) GKeptHandle = nullptr;
}

TTlsHandshake::~TTlsHandshake() {
  delete GConnect;
  GConnect = nullptr;
}

TAuthRules AuthRulesOf(st_mysql* handle) {
  const TConnect* c = GConnect;
  if (!c || c->Handle != handle) return {};
  return {true, c->Required, c->Tls.ServerPublicKeyFile, c->Tls.Source};
}

void NotePasswordKept(st_mysql* handle, const TPasswordKept& kept) {
  GKeptHandle = handle;
  GKept = kept;
}

TDbFailure TlsFailureOf(st_mysql* h, const TTlsSetting& tls, TDbFailure other) {
  if (mysql_errno(h) == CR_PLUGIN_NOT_ALLOWED || GKeptHandle == h)
    return TDbFailure::CleartextRefused;
  if (tls.Mode != TTlsMode::Required || mysql_errno(h) != CR_SSL_CONNECTION_ERROR) return other;
  return ServerOffersTls(h) ? TDbFailure::Untrusted : TDbFailure::NoTls;
}

QString PasswordKeptText(st_mysql* h, const TTlsSetting& tls) {
  // Not one of the program's own plugins: the client refused a login
  // missing from the list (its message does not name it reliably).
  if (GKeptHandle != h)
    return QStringLiteral("服务器要求的登录方式程序不用（例如 mysql_old_password，它的密码散列很容易被破解）："
                          "请管理员把这个账户改为 mysql_native_password");
  const TPasswordKept kept = GKept;
  const QString plugin = kept.Plugin;
  if (kept.UncheckedTls)
    return QStringLiteral("服务器要求 %1 登录：连接已加密但证书未经验证，服务器只收明文密码；"
                          "请在站点设置%2中给它配置 ca=（tls=required），"
                          "或者 tls=off 并用 server_public_key=")
        .arg(plugin, tls.Source);
  const bool keyHelps =
      plugin == QLatin1String("caching_sha2_password") || plugin == QLatin1String("sha256_password");
  return QStringLiteral("服务器要求 %1 登录：请在站点设置%2中给它配置 ca=（tls=required）%3")
      .arg(plugin, tls.Source,
           keyHelps ? QStringLiteral("或 server_public_key=") : QString());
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
