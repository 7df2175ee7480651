#include "db/client_tls.h"

#include <QFileInfo>

#include <errmsg.h>
#include <mysql.h>
#include <openssl/err.h>

void ApplyTlsSetting(st_mysql* h, const TTlsSetting& tls) {
  my_bool on = 1, off = 0;
  switch (tls.Mode) {
    case TTlsMode::Off:
      mysql_optionsv(h, MYSQL_OPT_SSL_ENFORCE, &off);
      return;
    case TTlsMode::Preferred:
      // Despite its name this only asks for TLS: the client falls back to
      // the plain protocol when the server offers none, unless the
      // certificate is to be verified.
      mysql_optionsv(h, MYSQL_OPT_SSL_ENFORCE, &on);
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
  // certificate names the host connected to.
  mysql_optionsv(h, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
}

namespace {

bool ServerOffersTls(st_mysql* h) {
  unsigned long capabilities = 0;
  if (mariadb_get_infov(h, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) != 0) return true;
  return (capabilities & CLIENT_SSL) != 0;
}

}  // namespace

TDbFailure TlsFailureOf(st_mysql* h, const TTlsSetting& tls, TDbFailure other) {
  if (tls.Mode != TTlsMode::Required || mysql_errno(h) != CR_SSL_CONNECTION_ERROR) return other;
  return ServerOffersTls(h) ? TDbFailure::Untrusted : TDbFailure::NoTls;
}

bool TlsWorthPlainRetry(st_mysql* h, const TTlsSetting& tls) {
  return tls.Mode == TTlsMode::Preferred && mysql_errno(h) == CR_SSL_CONNECTION_ERROR &&
         ServerOffersTls(h);
}

bool TlsRequirementMet(st_mysql* h, const TTlsSetting& tls) {
  return tls.Mode != TTlsMode::Required || mysql_get_ssl_cipher(h) != nullptr;
}

void ForgetTlsErrorsOfThisThread() { ERR_clear_error(); }
