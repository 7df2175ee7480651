#include "db/server_errors.h"

#include "db/database_error.h"

#include <QRegularExpression>

namespace {
constexpr unsigned kTooManyConnections = 1040;      // ER_CON_COUNT_ERROR
constexpr unsigned kTooManyUserConnections = 1203;  // ER_TOO_MANY_USER_CONNECTIONS
// ER_USER_LIMIT_REACHED: one of the account's own limits, the one it names;
// only its connection limit is a full server (an hourly limit is not).
constexpr unsigned kUserLimitReached = 1226;
const QLatin1String kUserConnectionsLimit("max_user_connections");

// The server's refusal inside the client's own error: a server that offers
// TLS may send its error packet where the client waits for the TLS
// handshake, and the client then reports a failed connect whose text carries
// the server's number and words, "... cannot be verified: 1040 - Too many
// connections". Unverified, since nothing was encrypted yet; but nobody on
// the way gains anything by having the desk say the server is full.
unsigned RefusalCode(unsigned code, const QString& text) {
  static const QRegularExpression wrapped(
      QStringLiteral("cannot be verified: (\\d+) - "));
  const QRegularExpressionMatch m = wrapped.match(text);
  return m.hasMatch() ? m.captured(1).toUInt() : code;
}

bool IsFullCode(unsigned code, const QString& text) {
  return code == kTooManyConnections || code == kTooManyUserConnections ||
         (code == kUserLimitReached && text.contains(kUserConnectionsLimit));
}
}  // namespace

bool IsServerFullRefusal(unsigned code, const QString& serverText) {
  return IsFullCode(RefusalCode(code, serverText), serverText);
}

bool IsServerFull(const std::exception& error) {
  const auto* db = dynamic_cast<const EDatabaseError*>(&error);
  return db && db->ConnectionFailed() && IsServerFullRefusal(db->ErrorCode(), db->Message());
}

QString ServerFullText(unsigned code, const QString& address, const QString& serverText) {
  const QString what = RefusalCode(code, serverText) == kTooManyConnections
                           ? QStringLiteral("数据库服务器的连接数已满")
                           : QStringLiteral("数据库服务器给这个用户的连接数已满");
  return QStringLiteral("%1: %2（%3），请告诉管理员").arg(what, address, serverText);
}
