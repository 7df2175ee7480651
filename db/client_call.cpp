/*
 * Runs the client library's operations through its non-blocking start/cont pairs, so that waiting
 * for the server is done by TClientWait or by the caller instead of inside the library. Drive
 * carries a call through to its end, while Step makes a single move and hands back the status. A
 * connect can therefore be taken in steps, or begun that way and completed by ClientConnectFinish.
 */
#include "db/client_call.h"

#include "db/client_wait.h"

#include "db/client_tls.h"

#include <chrono>

namespace {

// start() begins the call and gives the client's status: 0 when done, else
// what it waits for; cont(events) goes on with what the wait found.
template <class Start, class Cont>
void Drive(MYSQL* h, Start&& start, Cont&& cont) {
  ForgetTlsErrorsOfThisThread();
  TClientWait::TInCall inCall(h);
  TClientWait::KeepNonBlocking(h);
  // A status of 0 from the start skips the loop, so a call that finishes at once never waits.
  int status = start();
  while (status != 0) status = cont(TClientWait::WaitFor(h, status));
}

// One step of a call, as Drive makes each.
template <class Call>
int Step(MYSQL* h, Call&& call) {
  ForgetTlsErrorsOfThisThread();
  // Ends with this one move, unlike in Drive, where it also spans the waits.
  TClientWait::TInCall inCall(h);
  TClientWait::KeepNonBlocking(h);
  return call();
}

}  // namespace

MYSQL* ClientConnect(MYSQL* h, const char* host, const char* user, const char* password,
                     const char* database, unsigned port) {
  MYSQL* ret = nullptr;
  Drive(
      h,
      [&] {
        return mysql_real_connect_start(&ret, h, host, user, password, database, port, nullptr,
                                        0);
      },
      [&](int events) { return mysql_real_connect_cont(&ret, h, events); });
  return ret;
}

// The texts must stay valid until a step returns 0, because the suspended connect still holds
// their pointers.
int ClientConnectStart(MYSQL** ret, MYSQL* h, const char* host, const char* user,
                       const char* password, const char* database, unsigned port) {
  *ret = nullptr;
  return Step(h, [&] {
    return mysql_real_connect_start(ret, h, host, user, password, database, port, nullptr, 0);
  });
}

int ClientConnectStep(MYSQL** ret, MYSQL* h, int events) {
  return Step(h, [&] { return mysql_real_connect_cont(ret, h, events); });
}

// The status must be the nonzero one from the last step. With 0 no cont runs and the answer is
// null, even if the connect had succeeded.
MYSQL* ClientConnectFinish(MYSQL* h, int status) {
  MYSQL* ret = nullptr;
  Drive(
      h, [&] { return status; }, [&](int events) { return mysql_real_connect_cont(&ret, h, events); });
  return ret;
}

int ClientQuery(MYSQL* h, const char* sql, unsigned long length) {
  int ret = 0;
  Drive(
      h, [&] { return mysql_real_query_start(&ret, h, sql, length); },
      [&](int events) { return mysql_real_query_cont(&ret, h, events); });
  return ret;
}

// Null means either a statement without a result set or a failure; the handle's error tells which.
MYSQL_RES* ClientStoreResult(MYSQL* h) {
  MYSQL_RES* ret = nullptr;
  Drive(
      h, [&] { return mysql_store_result_start(&ret, h); },
      [&](int events) { return mysql_store_result_cont(&ret, h, events); });
  return ret;
}

// 0 means another result follows, -1 that there is none, above 0 an error.
int ClientNextResult(MYSQL* h) {
  int ret = 0;
  Drive(
      h, [&] { return mysql_next_result_start(&ret, h); },
      [&](int events) { return mysql_next_result_cont(&ret, h, events); });
  return ret;
}

MYSQL_ROW ClientFetchRow(MYSQL* h, MYSQL_RES* result) {
  MYSQL_ROW ret = nullptr;
  Drive(
      h, [&] { return mysql_fetch_row_start(&ret, result); },
      [&](int events) { return mysql_fetch_row_cont(&ret, result, events); });
  return ret;
}

// Can wait too: rows of an unbuffered result not yet fetched are read off the connection first.
void ClientFreeResult(MYSQL* h, MYSQL_RES* result) {
  Drive(
      h, [&] { return mysql_free_result_start(result); },
      [&](int events) { return mysql_free_result_cont(result, events); });
}

void ClientClose(MYSQL* h) {
  // The good-bye is one small packet; a server that does not take it is not
  // waited for.
  TClientWait::TDeadline budget(std::chrono::seconds(1));
  Drive(
      h, [&] { return mysql_close_start(h); },
      [&](int events) { return mysql_close_cont(h, events); });
}
