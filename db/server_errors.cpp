#include "db/server_errors.h"

#include "db/database_error.h"

#include <QRegularExpression>

#include <errmsg.h>
#include <mysqld_error.h>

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

QString ExplainDbError(TDbFailure failure, unsigned code) {
  // A wait that ran out is the server's silence, whatever the client made
  // of it ("Lost connection to server during query" after a lock wait).
  if (failure == TDbFailure::NoAnswer)
    return QStringLiteral("数据库服务器没有及时回答，可能正在等别人锁住的数据，也可能是网络太慢");
  switch (code) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
      return QStringLiteral("连不上数据库服务器：服务器没有开，或者网络、防火墙挡住了");
    case CR_UNKNOWN_HOST:
      return QStringLiteral("找不到数据库服务器：服务器的名称查不到");
    case CR_SERVER_LOST:
    case CR_SERVER_GONE_ERROR:
      return QStringLiteral("和数据库服务器的连接断了");
    case CR_SSL_CONNECTION_ERROR:
      return QStringLiteral("加密连接（TLS）建立不起来");
    case ER_ACCESS_DENIED_ERROR:
      return QStringLiteral("数据库用户名或密码不对，请告诉管理员");
    case ER_BAD_DB_ERROR:
      return QStringLiteral("服务器上没有这个数据库，请告诉管理员");
    case ER_NO_SUCH_TABLE:
      return QStringLiteral("数据库里缺少程序要用的表，请告诉管理员");
    case ER_LOCK_WAIT_TIMEOUT:
      return QStringLiteral("要用的数据被别人锁住，等得太久，请稍后再试");
    case ER_LOCK_DEADLOCK:
      return QStringLiteral("和别人的操作冲突了（死锁），请再试一次");
    default:
      return QString();
  }
}
