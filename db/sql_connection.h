#pragma once

#include "db/database_error.h"
#include "db/db_event_types.h"
#include "services/tls_setting.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

struct st_mysql;
class TSqlQuery;
class TSqlTransaction;

// One connection to a MySQL or MariaDB server through MariaDB Connector/C.
//
// Threads: a connection, its transactions and its queries belong to one
// thread at a time. The client handle must never be used by two threads at
// once; the data module gives a worker thread connections of its own rather
// than locking these (see data_module.h). The only members any thread may
// read at any time are Connected() and LastExecuteTime.
//
// Losing the server: a connection that the server or the network dropped,
// or whose server did not answer within the read or write timeout, closes at
// once without another word to the server. Its transactions become inactive
// (their work is gone with the connection), its queries close, and Lost() is
// true until it is opened again or closed. The next statement opens it again
// (so does the data module's keep-alive). A reconnect gives up after the read
// timeout rather than the connect timeout: it usually runs on the
// user-interface thread, which must not wait minutes.
//
// Transactions: MySQL has one transaction per connection. Every
// TSqlTransaction attached here only marks which part of the program started
// it; START TRANSACTION while another one is open on the server commits the
// open one, and a COMMIT from any of them commits all work of the connection.
class TSqlConnection {
 public:
  using THandler = std::function<void(TSqlConnection& sender)>;
  using TLogHandler =
      std::function<void(TSqlConnection& sender, TDBEventType kind, const QString& message)>;

  TSqlConnection();
  // Closes the connection (see Close); errors are written to the run log.
  ~TSqlConnection();
  TSqlConnection(const TSqlConnection&) = delete;
  TSqlConnection& operator=(const TSqlConnection&) = delete;

  // ---- Settings, read by Open (the before-connect handler may change them) ----
  QString Name;  // the component's name, "AppDB" or "ErpDB", for messages
  QString HostName;
  int Port = 3306;
  QString UserName;
  QString Password;  // never logged
  QString DatabaseName;
  // The connection's character set; texts are sent and read as UTF-8, so only
  // "utf8", "utf8mb3" and "utf8mb4" are accepted.
  QString CharSet = QStringLiteral("utf8");
  // Client options as "NAME=value": MYSQL_OPT_CONNECT_TIMEOUT,
  // MYSQL_OPT_READ_TIMEOUT, MYSQL_OPT_WRITE_TIMEOUT (seconds). An unknown name
  // fails the Open rather than being ignored.
  QStringList Params{QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=300")};
  // TLS: by default whenever the server offers it. A server that offers
  // TLS never gets a plain connect: a Preferred connect whose handshake
  // fails fails; one that takes an old server's TLS 1.0 or 1.1 says so in
  // the run log. Required refuses a server without TLS or with a
  // certificate that does not verify against its CA and name HostName
  // (TDbFailure::NoTls, Untrusted). Only Required, whose certificate is
  // verified, answers a server's request for the password in clear
  // (TDbFailure::CleartextRefused). See client_tls.h.
  TTlsSetting Tls;
  // Whether a transaction's START and COMMIT travel with its statement in
  // one round trip, which needs the client's multi-statements. Only the
  // connections whose round trips count (the application and ERP databases)
  // turn it on: with it off, a statement of several parts is refused by the
  // server whatever reaches its text.
  bool BatchStatements = false;

  // Run by Open on the opening thread, before and after the connect. An error
  // of BeforeConnect fails the Open with nothing sent; one of AfterConnect
  // closes the connection again.
  THandler BeforeConnect;
  THandler AfterConnect;
  // The event callback, called on the thread that causes the event, for the
  // kinds in LogEvents only.
  TLogHandler OnLog;
  TDBEventTypes LogEvents;
  // Told on the thread that uses the connection: every failure of the
  // connection itself (lost, no answer, a failed connect; after the
  // connection has been closed), and a lost connection open again. Not
  // copied by AssignSettings.
  std::function<void(TSqlConnection& sender, const EDatabaseError& error)> OnConnectionFailed;
  THandler OnReconnected;

  // Time of the last Execute event, set by the event callback's owner (the
  // data module) in whole seconds of TClock::LocalUnixSeconds(); 0 at creation.
  // Written by the thread using the connection, read by the keep-alive.
  std::atomic<int32_t> LastExecuteTime{0};

  // Copies every setting above (not LastExecuteTime, the default transaction
  // or the state): the starting point of a connection of another thread.
  void AssignSettings(const TSqlConnection& source);

  // ---- State ----
  void Open();
  // Closes the result sets of its queries, ends its active transactions with
  // their end action (commit) and disconnects. The first error is raised after
  // everything is done; the connection is closed in any case.
  void Close();
  bool Connected() const { return FConnected.load(std::memory_order_acquire); }
  // Closed because the connection failed, not by Close; any thread may read.
  bool Lost() const { return FLost.load(std::memory_order_acquire); }
  // "host:port", for messages.
  QString Address() const;
  // MYSQL_OPT_READ_TIMEOUT of Params in seconds; 0 when not set.
  unsigned ReadTimeout() const;
  // The limit of a connect in seconds, the host name's look-up included:
  // MYSQL_OPT_CONNECT_TIMEOUT of Params, or for a reconnect the read
  // timeout when set; 0 when none.
  unsigned ConnectTimeout(bool reconnect) const;
  // Close for the end of an owner's life: an error goes to the run log.
  void CloseAndLogErrors() noexcept;

  // The default transaction, not owned; ExecuteDirect runs in it.
  TSqlTransaction* Transaction() const { return FTransaction; }
  void SetTransaction(TSqlTransaction* transaction);

  // Runs one statement in the default transaction, which it starts when
  // inactive and leaves active, or (commit) commits. A result set the
  // statement returns is read and dropped. The START TRANSACTION it needs and
  // the COMMIT go in the same round trip as the statement. When the
  // transaction was not active and the connection is found lost on the way,
  // the connection is opened again and all of it sent once more, as a START
  // TRANSACTION alone would be: the statement must be safe to send twice
  // (the keep-alive's probe, an insert that adds only what is missing).
  void ExecuteDirect(const QString& sql, bool commit = false);

  // Round trips to the servers of every connection of the process since it
  // started: statements sent (several sent together count once) and
  // connects. Any thread; for benchmarks.
  static int64_t RoundTrips();
  static int64_t Connects();

  // ---- For the transactions and queries of this folder ----
  st_mysql* Handle() const { return FHandle; }
  void Log(TDBEventType kind, const QString& message);
  // Sends one statement (UTF-8) after raising the event `kind` with logText.
  void SendStatement(const QByteArray& sql, TDBEventType kind, const QString& logText);
  // Sends without raising an event (the caller has raised its own).
  void SendRaw(const QByteArray& sql);
  // Reads and drops every pending result of the last statement.
  void DiscardResults();
  // The same for the results after the current one, whose result set has
  // been taken already.
  void DiscardFurtherResults();
  // Sends sql in transaction t (not null) in one round trip with START
  // TRANSACTION before it when t's start is pending and COMMIT after it when
  // commit is set. Raises the events of each: START's Execute, then
  // logStatement (the statement's own), then the Commit event. Returns with
  // the statement's result current; DiscardFurtherResults then reads the
  // COMMIT's, and the caller marks t committed (CommittedWith). Without
  // BatchStatements the START goes before, in a round trip of its own, and
  // CommittedWith sends the COMMIT.
  void SendInTransaction(TSqlTransaction* t, const QByteArray& sql, bool commit,
                         const std::function<void()>& logStatement);
  void CommittedWith(TSqlTransaction* t);
  // The value as an SQL string literal in quotes, escaped by the client for
  // the connection's character set. Needs the connection open.
  QByteArray QuoteString(const QByteArray& value) const;
  // The client's last error. When the connection itself failed, the
  // connection is closed and marked lost first (OnConnectionFailed told),
  // and the message says what happened.
  EDatabaseError ClientError();
  [[noreturn]] void RaiseClientError() { throw ClientError(); }

 private:
  friend class TSqlTransaction;
  friend class TSqlQuery;
  void AttachTransaction(TSqlTransaction* t);
  void DetachTransaction(TSqlTransaction* t);
  void AttachQuery(TSqlQuery* q);
  void DetachQuery(TSqlQuery* q);
  void CheckIdle() const;
  void OpenHandle(bool reconnect);
  // Refuses a connected handle whose session does not speak UTF-8 both ways
  // (TDbFailure::WrongCharSet).
  void CheckSessionCharSets(st_mysql* h);
  // A connected client handle: the host name resolved (resolve_host.h) and
  // its addresses tried without waiting for dead ones (connect_race.h).
  st_mysql* ConnectHandle(bool reconnect);
  // A client handle with every option set for a connect.
  st_mysql* NewHandle(bool reconnect) const;
  // Closes a failed connection without sending anything more.
  void DropFailedHandle(const EDatabaseError& error);
  void TellFailure(const EDatabaseError& error);

  st_mysql* FHandle = nullptr;
  std::atomic<bool> FConnected{false};
  std::atomic<bool> FLost{false};
  TSqlTransaction* FTransaction = nullptr;
  std::vector<TSqlTransaction*> FTransactions;  // attached, not owned
  std::vector<TSqlQuery*> FQueries;             // attached, not owned
  // The forward-only query whose rows are still coming from the server; no
  // other statement can be sent until it has read them all or is closed.
  TSqlQuery* FStreamingQuery = nullptr;
  // The transaction whose COMMIT SendInTransaction could not send with its
  // statement (no BatchStatements): CommittedWith sends it.
  TSqlTransaction* FCommitAfterResults = nullptr;
};

// Initialises the system's MySQL client library once per process, before the
// first connect (mysql_library_init is not safe to run on two threads at
// once). Later calls return at once. Any thread may call.
void InitMySqlClientLibrary();
