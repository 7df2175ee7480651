#pragma once

#include <mysql.h>

// The MySQL client calls that talk to the server, each run through the
// client's non-blocking API with the waiting done by TClientWait. Same
// results and errors as the blocking calls of the same name; the handle must
// have been prepared by TClientWait::Install before its connect. Calls that
// only read what the client holds (mysql_errno, mysql_fetch_lengths, ...)
// are used as they are.
MYSQL* ClientConnect(MYSQL* h, const char* host, const char* user, const char* password,
                     const char* database, unsigned port);
// The same connect a step at a time, for a caller that waits for several
// at once (connect_race.h). ClientConnectStart begins it and
// ClientConnectStep goes on with the events that the caller's wait found
// (MYSQL_WAIT_TIMEOUT ends it as failed); each returns the client's status,
// what it waits for next (MYSQL_WAIT_* bits), or 0 when the connect is over
// (*ret then the handle, or null when it failed). ClientConnectFinish
// takes a connect begun so, with its last status, and waits and goes on as
// ClientConnect does until it is over.
int ClientConnectStart(MYSQL** ret, MYSQL* h, const char* host, const char* user,
                       const char* password, const char* database, unsigned port);
int ClientConnectStep(MYSQL** ret, MYSQL* h, int events);
MYSQL* ClientConnectFinish(MYSQL* h, int status);
int ClientQuery(MYSQL* h, const char* sql, unsigned long length);
MYSQL_RES* ClientStoreResult(MYSQL* h);
int ClientNextResult(MYSQL* h);
// A row of a result of handle h (stored, or streamed by mysql_use_result).
MYSQL_ROW ClientFetchRow(MYSQL* h, MYSQL_RES* result);
// For a stream this reads and drops the rows the server still sends.
void ClientFreeResult(MYSQL* h, MYSQL_RES* result);
// Says good-bye to the server and frees the handle, within a second at most.
void ClientClose(MYSQL* h);
