#pragma once

#include <QString>

#include <optional>

// How a database connection uses TLS, as the site file says for it.
enum class TTlsMode {
  // TLS whenever the server offers it, the plain protocol otherwise; the
  // server's certificate is not checked. Keeps passwords and data from
  // whoever only listens on the way.
  Preferred,
  // TLS with a certificate that verifies against CaFile and names the host
  // connected to, or no connection at all.
  Required,
  // Never TLS.
  Off,
};

struct TTlsSetting {
  TTlsMode Mode = TTlsMode::Preferred;
  // A PEM file with the CA certificate (or the server's own certificate)
  // that the server's certificate must verify against; used by Required.
  QString CaFile;
  // Where the setting comes from, for messages: the site file's section,
  // e.g. "[directory]".
  QString Source;
  // A PEM file with the server's RSA public key (server_public_key=): the
  // password of the sha256_password and caching_sha2_password logins then
  // goes encrypted to this key on a link whose certificate nobody verified.
  // A key the server sends is never used.
  QString ServerPublicKeyFile = QString();
};

// The site file's word for a mode.
inline QString TlsModeName(TTlsMode mode) {
  switch (mode) {
    case TTlsMode::Required:
      return QStringLiteral("required");
    case TTlsMode::Off:
      return QStringLiteral("off");
    case TTlsMode::Preferred:
      break;
  }
  return QStringLiteral("preferred");
}

// "preferred", "required" or "off", letter case and blanks around ignored;
// an empty text is the default, Preferred. Anything else: no value.
inline std::optional<TTlsMode> ParseTlsMode(const QString& text) {
  const QString t = text.trimmed().toLower();
  if (t.isEmpty() || t == QLatin1String("preferred")) return TTlsMode::Preferred;
  if (t == QLatin1String("required")) return TTlsMode::Required;
  if (t == QLatin1String("off")) return TTlsMode::Off;
  return std::nullopt;
}
