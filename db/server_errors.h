#pragma once

#include "db/database_error.h"

#include <QString>

#include <exception>

// A server that refuses a connection because its connection limit is full:
// 1040 ("Too many connections", the server's max_connections), 1203 (the
// max_user_connections of every user) or 1226 naming max_user_connections
// (the limit of this user's own account). Nothing is wrong with the desk or
// the network: the server is sized for fewer desks than it serves, which
// only its administrator can change. A desk shows it like any outage (the
// status line and the red note, never a box that holds the window) and
// tries again.

// The client's error number and the server's text say so.
bool IsServerFullRefusal(unsigned code, const QString& serverText);
// The error is a connection refused for that reason.
bool IsServerFull(const std::exception& error);

// What the operator reads, with the address of the server that refused and
// the server's own words after it:
// "数据库服务器的连接数已满: 10.0.0.5:3306（Too many connections），请告诉管理员".
QString ServerFullText(unsigned code, const QString& address, const QString& serverText);

// A short explanation, in the operator's language, of what the client's or
// the server's error means, to stand before their own English (which stays
// for the administrator): the common failures of a connect, a lost or
// silent server, a missing database or table, a lock. Empty when the code
// says nothing the failure's own text does not. A full server has a text of
// its own (ServerFullText).
QString ExplainDbError(TDbFailure failure, unsigned code);
