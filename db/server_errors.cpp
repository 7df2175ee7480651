#include "db/server_errors.h"

#include "db/database_error.h"

namespace {
constexpr unsigned kTooManyConnections = 1040;      // ER_CON_COUNT_ERROR
constexpr unsigned kTooManyUserConnections = 1203;  // ER_TOO_MANY_USER_CONNECTIONS
}  // namespace

bool IsServerFullCode(unsigned code) {
  return code == kTooManyConnections || code == kTooManyUserConnections;
}

bool IsServerFull(const std::exception& error) {
  const auto* db = dynamic_cast<const EDatabaseError*>(&error);
  return db && db->ConnectionFailed() && IsServerFullCode(db->ErrorCode());
}

QString ServerFullText(unsigned code, const QString& address, const QString& serverText) {
  const QString what = code == kTooManyUserConnections
                           ? QStringLiteral("数据库服务器给这个用户的连接数已满")
                           : QStringLiteral("数据库服务器的连接数已满");
  return QStringLiteral("%1: %2（%3），请告诉管理员").arg(what, address, serverText);
}
