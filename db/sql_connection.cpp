#include "db/sql_connection.h"

#include "db/client_auth.h"
#include "db/client_call.h"
#include "db/client_tls.h"
#include "db/client_wait.h"
#include "db/connect_race.h"
#include "db/database_error.h"
#include "db/resolve_host.h"
#include "db/server_errors.h"
#include "db/sql_query.h"
#include "db/sql_transaction.h"
#include "services/errors.h"
#include "services/run_log.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <set>

static_assert(PROTOCOL_VERSION == 10, "the program speaks the MySQL client/server protocol 10");

namespace {

std::once_flag GClientLibraryOnce;
std::atomic<int64_t> GRoundTrips{0};
std::atomic<int64_t> GConnects{0};

// The statement with the ";" and blanks at its end taken off, and a line
// break after it: a comment at its end ("-- ...") must not swallow what is
// sent after it.
QByteArray StatementForBatch(const QByteArray& sql) {
  qsizetype end = sql.size();
  while (end > 0 && (sql[end - 1] == ';' || uchar(sql[end - 1]) <= ' ')) --end;
  return sql.left(end) + '\n';
}

bool IsUtf8CharSet(const QString& name) {
  QString n = name.toLower();
  return n == QLatin1String("utf8") || n == QLatin1String("utf8mb3") ||
         n == QLatin1String("utf8mb4");
}

// Client and server errors after which the connection is gone: the client
// lost it or found it gone, the server killed it or is shutting down.
bool IsConnectionGone(unsigned code) {
  switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
    case 4031:  // ER_CLIENT_INTERACTION_TIMEOUT of MySQL 8 servers
      return true;
    default:
      return false;
  }
}

// What the operator reads: what happened, where, and the client's own text
// after a short explanation of it (server_errors.h).
QString FailureText(TDbFailure failure, const QString& address, const QString& clientText,
                    unsigned code = 0) {
  const QString explained = ExplainDbError(failure, code);
  const QString own =
      explained.isEmpty() ? clientText : explained + QStringLiteral("。") + clientText;
  const char* what = "";
  switch (failure) {
    case TDbFailure::Statement:
      return explained.isEmpty() ? clientText : explained + QStringLiteral("（%1）").arg(clientText);
    case TDbFailure::WrongCharSet:
      return clientText;
    case TDbFailure::CleartextRefused:
      // The text says what the server asked for and what to set.
      return QStringLiteral("%1（%2，密码未发送）").arg(clientText, address);
    case TDbFailure::CannotConnect:
      what = "无法连接数据库: %1（%2）";
      break;
    case TDbFailure::NoAnswer:
      what = "数据库服务器没有响应: %1（%2）";
      break;
    case TDbFailure::Lost:
      what = "数据库连接已断开: %1（%2）";
      break;
    case TDbFailure::Cancelled:
      what = "数据库操作已取消: %1（%2）";
      break;
    case TDbFailure::NoTls:
      what = "数据库服务器不支持加密连接: %1（%2）";
      break;
    case TDbFailure::Untrusted:
      what = "数据库服务器的证书无法验证: %1（%2）";
      break;
  }
  return QString::fromUtf8(what).arg(address, failure == TDbFailure::Cancelled ? clientText : own);
}

// How a wait that ended the client call ended, or otherwise the fallback.
TDbFailure FailureOfWait(TDbFailure fallback) {
  const TClientWait::TEnd end = TClientWait::LastEnd();
  TClientWait::Reset();
  if (end == TClientWait::TEnd::Cancelled) return TDbFailure::Cancelled;
  if (end == TClientWait::TEnd::TimedOut) return TDbFailure::NoAnswer;
  return fallback;
}

// The old TLS versions that Preferred takes are written to the run log once
// per connection and server in a run.
void NoteOldTls(const QString& name, const QString& address, const QString& version) {
  static std::mutex mutex;
  static std::set<QString> noted;
  {
    std::lock_guard lock(mutex);
    if (!noted.insert(name + '\n' + address).second) return;
  }
  LogWarning(
      QStringLiteral("数据库[%1]的服务器只支持旧的加密协议%2，按 tls=preferred 仍以它加密连接：%3")
          .arg(name, version, address));
}

// A client parameter "NAME=VALUE" in its two parts, blanks around them gone.
struct TClientParam {
  QString Name, Value;
  explicit TClientParam(const QString& param) {
    const qsizetype eq = param.indexOf('=');
    Name = (eq < 0 ? param : param.left(eq)).trimmed();
    Value = eq < 0 ? QString() : param.mid(eq + 1).trimmed();
  }
  bool Is(const char* name) const {
    return Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
  }
};

void SetClientOption(MYSQL* h, const QString& param) {
  const TClientParam p(param);
  if (p.Name.isEmpty()) return;
  mysql_option option;
  if (p.Is("MYSQL_OPT_CONNECT_TIMEOUT"))
    option = MYSQL_OPT_CONNECT_TIMEOUT;
  else if (p.Is("MYSQL_OPT_READ_TIMEOUT"))
    option = MYSQL_OPT_READ_TIMEOUT;
  else if (p.Is("MYSQL_OPT_WRITE_TIMEOUT"))
    option = MYSQL_OPT_WRITE_TIMEOUT;
  else
    throw EDatabaseError(QStringLiteral("不支持的数据库客户端选项：%1").arg(param));
  bool ok = false;
  uint seconds = p.Value.toUInt(&ok, 10);
  if (!ok) throw EDatabaseError(QStringLiteral("数据库客户端选项的值无效：%1").arg(param));
  mysql_options(h, option, &seconds);
}

}  // namespace

void InitMySqlClientLibrary() {
  std::call_once(GClientLibraryOnce, [] {
    if (mysql_library_init(0, nullptr, nullptr) != 0)
      throw EDatabaseError(QStringLiteral("MySQL客户端库初始化失败"));
    WatchClientConnects();
    RegisterAuthPlugins();
  });
}

TSqlConnection::TSqlConnection() = default;

TSqlConnection::~TSqlConnection() {
  CloseAndLogErrors();
  for (TSqlQuery* q : FQueries) q->ConnectionGone();
  for (TSqlTransaction* t : FTransactions) t->ConnectionGone();
}

void TSqlConnection::CloseAndLogErrors() noexcept {
  try {
    Close();
  } catch (const std::exception& e) {
    LogError(QStringLiteral("关闭数据库连接[%1]失败：%2").arg(Name, ErrorText(e)));
  }
}

void TSqlConnection::AssignSettings(const TSqlConnection& source) {
  Name = source.Name;
  HostName = source.HostName;
  Port = source.Port;
  UserName = source.UserName;
  Password = source.Password;
  DatabaseName = source.DatabaseName;
  CharSet = source.CharSet;
  Params = source.Params;
  Tls = source.Tls;
  BatchStatements = source.BatchStatements;
  BeforeConnect = source.BeforeConnect;
  AfterConnect = source.AfterConnect;
  OnLog = source.OnLog;
  LogEvents = source.LogEvents;
}

QString TSqlConnection::Address() const { return QStringLiteral("%1:%2").arg(HostName).arg(Port); }

namespace {
unsigned ParamSeconds(const QStringList& params, const char* name) {
  for (const QString& param : params) {
    const TClientParam p(param);
    if (p.Is(name)) return p.Value.toUInt();
  }
  return 0;
}
}  // namespace

unsigned TSqlConnection::ReadTimeout() const {
  return ParamSeconds(Params, "MYSQL_OPT_READ_TIMEOUT");
}

unsigned TSqlConnection::ConnectTimeout(bool reconnect) const {
  const unsigned read = ReadTimeout();
  return reconnect && read > 0 ? read : ParamSeconds(Params, "MYSQL_OPT_CONNECT_TIMEOUT");
}

void TSqlConnection::Open() {
  if (Connected()) return;
  const bool reconnect = Lost();
  try {
    OpenHandle(reconnect);
  } catch (const EDatabaseError& e) {
    if (e.ConnectionFailed()) TellFailure(e);
    throw;
  }
  if (reconnect) {
    FLost.store(false, std::memory_order_release);
    if (OnReconnected) OnReconnected(*this);
  }
}

void TSqlConnection::OpenHandle(bool reconnect) {
  if (BeforeConnect) BeforeConnect(*this);
  if (!IsUtf8CharSet(CharSet))
    throw EDatabaseError(QStringLiteral("不支持的字符集：%1").arg(CharSet));
  InitMySqlClientLibrary();

  MYSQL* h = ConnectHandle(reconnect);
  if (!TlsRequirementMet(h, Tls)) {
    ClientClose(h);
    throw EDatabaseError(
        FailureText(TDbFailure::NoTls, Address(), QStringLiteral("连接未加密")), 0,
        TDbFailure::NoTls);
  }
  if (mysql_get_proto_info(h) != PROTOCOL_VERSION) {
    ClientClose(h);
    throw EDatabaseError(QStringLiteral("数据库服务器的协议版本不受支持"));
  }
  if (const QString old = OldTlsVersion(h); !old.isEmpty()) NoteOldTls(Name, Address(), old);
  try {
    CheckSessionCharSets(h);
  } catch (...) {
    ClientClose(h);
    throw;
  }
  FHandle = h;
  FConnected.store(true, std::memory_order_release);
  if (AfterConnect) {
    try {
      AfterConnect(*this);
    } catch (...) {
      try {
        Close();
      } catch (...) {
      }
      throw;
    }
  }
}

void TSqlConnection::CheckSessionCharSets(MYSQL* h) {
  // The client escapes a parameter's quotes for the character set it asked
  // for. A server that ignores the request (started with
  // --skip-character-set-client-handshake) reads the text in its own: in
  // gbk, the byte before an escaping backslash can swallow it, and the
  // quote then ends the literal. So the session must really be UTF-8.
  static const char sql[] =
      "select @@session.character_set_client, @@session.character_set_connection, "
      "@@session.character_set_results";
  TClientWait::Reset();
  GRoundTrips.fetch_add(1, std::memory_order_relaxed);
  MYSQL_RES* result = nullptr;
  if (ClientQuery(h, sql, sizeof sql - 1) != 0 || !(result = ClientStoreResult(h))) {
    const unsigned code = mysql_errno(h);
    const TDbFailure failure =
        FailureOfWait(IsConnectionGone(code) ? TDbFailure::Lost : TDbFailure::CannotConnect);
    throw EDatabaseError(
        FailureText(failure, Address(), QString::fromUtf8(mysql_error(h)), code), code, failure);
  }
  static const char* const names[] = {"character_set_client", "character_set_connection",
                                      "character_set_results"};
  QStringList wrong;
  if (MYSQL_ROW row = mysql_fetch_row(result)) {
    for (unsigned i = 0; i < 3 && i < mysql_num_fields(result); ++i) {
      const QString value = row[i] ? QString::fromUtf8(row[i]) : QStringLiteral("NULL");
      if (!IsUtf8CharSet(value)) wrong << QStringLiteral("%1=%2").arg(names[i], value);
    }
  } else {
    wrong << QStringLiteral("?");
  }
  mysql_free_result(result);
  if (wrong.isEmpty()) return;
  throw EDatabaseError(
      QStringLiteral("数据库服务器不按 UTF-8 通信，连接已拒绝: %1（%2；请管理员去掉服务器的 "
                     "skip-character-set-client-handshake 设置，或把 character-set-server "
                     "设为 utf8mb4）")
          .arg(Address(), wrong.join(QStringLiteral("，"))),
      0, TDbFailure::WrongCharSet);
}

MYSQL* TSqlConnection::ConnectHandle(bool reconnect) {
  // The client is given addresses only: it would resolve a name inside its
  // connect, out of reach of this thread's deadline, cancel flag and pump,
  // and retry a name server that fails for as long as its connect timeout.
  // The name counts against that timeout here; the connect that follows has
  // it once more, for all of the name's addresses together.
  const unsigned timeout = ConnectTimeout(reconnect);
  std::optional<TClientWait::TDeadline> limit;
  if (timeout > 0) limit.emplace(std::chrono::seconds(timeout));
  const QStringList addresses = ServerAddresses(HostName, Address());
  limit.reset();
  if (timeout > 0) limit.emplace(std::chrono::seconds(timeout));
  const QByteArray user = UserName.toUtf8(), password = Password.toUtf8(),
                   db = DatabaseName.toUtf8();
  TConnectLogin login;
  login.User = user.constData();
  login.Password = password.constData();
  login.Database = db.isEmpty() ? nullptr : db.constData();
  login.Port = unsigned(Port);
  // Every address in turn without waiting for those that do not answer
  // (connect_race.h); the first that answers is the connection.
  TClientWait::Reset();
  const TRaceOutcome race = ConnectToFirstAnswering(
      addresses, [&] { return NewHandle(reconnect); }, Tls, login);
  GConnects.fetch_add(race.Attempts, std::memory_order_relaxed);
  MYSQL* h = race.Handle;
  if (race.Connected) return h;
  const unsigned code = mysql_errno(h);
  const TDbFailure failure = FailureOfWait(TlsFailureOf(h, Tls, TDbFailure::CannotConnect));
  const QString text = failure == TDbFailure::CleartextRefused
                           ? PasswordKeptText(h, Tls)
                           : QString::fromUtf8(mysql_error(h));
  // A full server says so itself: no outage of the network, nothing to put
  // right at the desk.
  EDatabaseError error(IsServerFullRefusal(code, text) && failure == TDbFailure::CannotConnect
                           ? ServerFullText(code, Address(), text)
                           : FailureText(failure, Address(), text, code),
                       code, failure);
  ClientClose(h);
  throw error;
}

MYSQL* TSqlConnection::NewHandle(bool reconnect) const {
  MYSQL* h = mysql_init(nullptr);
  if (!h) throw EDatabaseError(QStringLiteral("MySQL客户端内存不足"));
  try {
    QByteArray charSet = CharSet.toLatin1();
    mysql_options(h, MYSQL_SET_CHARSET_NAME, charSet.constData());
    // Always TCP: "localhost" must mean host and port here as it does for the
    // Windows client, not the local server's default socket.
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(h, MYSQL_OPT_PROTOCOL, &protocol);
    // A transaction's START and COMMIT travel with its statement (see
    // SendInTransaction). The values of parameters are escaped by the client
    // for the session's character set, which OpenHandle has checked.
    if (BatchStatements) mysql_optionsv(h, MARIADB_OPT_MULTI_STATEMENTS, 1);
    for (const QString& p : Params) SetClientOption(h, p);
    unsigned readTimeout = ReadTimeout();
    if (reconnect && readTimeout > 0) mysql_options(h, MYSQL_OPT_CONNECT_TIMEOUT, &readTimeout);
    ApplyTlsSetting(h, Tls, HostName);
    TClientWait::Install(h);
  } catch (...) {
    mysql_close(h);
    throw;
  }
  return h;
}

void TSqlConnection::Close() {
  FLost.store(false, std::memory_order_release);
  if (!FHandle) return;
  std::exception_ptr firstError;
  // Copies: closing a query or ending a transaction may detach it.
  std::vector<TSqlQuery*> queries = FQueries;
  for (TSqlQuery* q : queries) {
    if (!q->Active()) continue;
    try {
      q->Close();
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
      q->FreeResult();
    }
  }
  std::vector<TSqlTransaction*> transactions = FTransactions;
  for (TSqlTransaction* t : transactions) {
    if (!t->Active()) continue;
    try {
      t->EndTransaction();
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  }
  for (TSqlTransaction* t : FTransactions) t->ConnectionClosed();
  FStreamingQuery = nullptr;
  FConnected.store(false, std::memory_order_release);
  // A commit above that found the connection failed has closed the handle
  // already; either way the connection is closed now, not lost.
  FLost.store(false, std::memory_order_release);
  if (FHandle) ClientClose(FHandle);
  FHandle = nullptr;
  if (firstError) std::rethrow_exception(firstError);
}

void TSqlConnection::SetTransaction(TSqlTransaction* transaction) { FTransaction = transaction; }

void TSqlConnection::ExecuteDirect(const QString& sql, bool commit) {
  if (!FTransaction) throw EDatabaseError(QStringLiteral("数据库连接[%1]没有默认事务").arg(Name));
  const bool starting = !FTransaction->Active();
  if (starting) FTransaction->StartWithFirstStatement();
  const QByteArray text = sql.toUtf8();
  auto send = [&] {
    SendInTransaction(FTransaction, text, commit, [&] { Log(TDBEventType::Execute, sql); });
    DiscardResults();
    if (commit) CommittedWith(FTransaction);
  };
  try {
    send();
  } catch (const EDatabaseError& e) {
    if (!starting || e.Failure() != TDbFailure::Lost || !FTransaction) throw;
    // Forgets the loss. Lost on the way out, nothing reached the server; lost
    // while the answer was due, a batch with its COMMIT may have been done
    // there: hence the statement must be safe to send twice (see the header).
    FTransaction->Rollback();
    FTransaction->StartWithFirstStatement();
    send();
  }
}

int64_t TSqlConnection::RoundTrips() { return GRoundTrips.load(std::memory_order_relaxed); }
int64_t TSqlConnection::Connects() { return GConnects.load(std::memory_order_relaxed); }

void TSqlConnection::SendInTransaction(TSqlTransaction* t, const QByteArray& sql, bool commit,
                                       const std::function<void()>& logStatement) {
  CheckIdle();
  FCommitAfterResults = nullptr;
  if (!BatchStatements) {
    if (t->StartPending()) {
      SendStatement(QByteArrayLiteral("START TRANSACTION"), TDBEventType::Execute,
                    QStringLiteral("START TRANSACTION"));
      DiscardResults();
      t->StartSent();
    }
    logStatement();
    SendRaw(sql);
    if (commit) FCommitAfterResults = t;
    return;
  }
  const bool start = t->StartPending();
  QByteArray batch;
  if (start) {
    Log(TDBEventType::Execute, QStringLiteral("START TRANSACTION"));
    batch = QByteArrayLiteral("START TRANSACTION;");
  }
  logStatement();
  if (commit) {
    Log(TDBEventType::Commit, t->Name);
    batch += StatementForBatch(sql) + QByteArrayLiteral(";COMMIT");
  } else {
    batch += sql;
  }
  SendRaw(batch);
  if (!start) return;
  t->StartSent();
  // The statement's own result: an error of the statement shows here.
  if (ClientNextResult(FHandle) != 0) RaiseClientError();
}

void TSqlConnection::CommittedWith(TSqlTransaction* t) {
  if (FCommitAfterResults != t) {
    t->CommitSent();
    return;
  }
  FCommitAfterResults = nullptr;
  t->Commit();
}

void TSqlConnection::Log(TDBEventType kind, const QString& message) {
  if (OnLog && LogEvents.Contains(kind)) OnLog(*this, kind, message);
}

void TSqlConnection::CheckIdle() const {
  if (!FHandle) throw EDatabaseError(QStringLiteral("数据库[%1]未连接").arg(Name));
  if (FStreamingQuery)
    throw EDatabaseError(
        QStringLiteral("数据库[%1]的只进查询尚未读完，不能执行其他语句").arg(Name));
}

void TSqlConnection::SendStatement(const QByteArray& sql, TDBEventType kind,
                                   const QString& logText) {
  CheckIdle();
  Log(kind, logText);
  SendRaw(sql);
}

void TSqlConnection::SendRaw(const QByteArray& sql) {
  CheckIdle();
  TClientWait::Reset();
  GRoundTrips.fetch_add(1, std::memory_order_relaxed);
  if (ClientQuery(FHandle, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
    RaiseClientError();
}

void TSqlConnection::DiscardResults() {
  for (;;) {
    if (MYSQL_RES* r = ClientStoreResult(FHandle))
      mysql_free_result(r);
    else if (mysql_field_count(FHandle) != 0)
      RaiseClientError();
    int next = ClientNextResult(FHandle);
    if (next < 0) return;
    if (next > 0) RaiseClientError();
  }
}

void TSqlConnection::DiscardFurtherResults() {
  for (;;) {
    int next = ClientNextResult(FHandle);
    if (next < 0) return;
    if (next > 0) RaiseClientError();
    if (MYSQL_RES* r = ClientStoreResult(FHandle))
      mysql_free_result(r);
    else if (mysql_field_count(FHandle) != 0)
      RaiseClientError();
  }
}

QByteArray TSqlConnection::QuoteString(const QByteArray& value) const {
  if (!FHandle) throw EDatabaseError(QStringLiteral("数据库[%1]未连接").arg(Name));
  QByteArray out;
  out.resize(value.size() * 2 + 3);
  out[0] = '\'';
  unsigned long n = mysql_real_escape_string(FHandle, out.data() + 1, value.constData(),
                                             static_cast<unsigned long>(value.size()));
  if (n == static_cast<unsigned long>(-1))
    throw EDatabaseError(QStringLiteral("无法按连接的字符集转义参数值"));
  out[qsizetype(n) + 1] = '\'';
  out.truncate(qsizetype(n) + 2);
  return out;
}

EDatabaseError TSqlConnection::ClientError() {
  if (!FHandle) return EDatabaseError(QStringLiteral("数据库[%1]未连接").arg(Name));
  const unsigned code = mysql_errno(FHandle);
  const QString text = QString::fromUtf8(mysql_error(FHandle));
  const TDbFailure failure =
      IsConnectionGone(code) ? FailureOfWait(TDbFailure::Lost) : TDbFailure::Statement;
  EDatabaseError error(FailureText(failure, Address(), text, code), code, failure);
  if (failure != TDbFailure::Statement) {
    DropFailedHandle(error);
    TellFailure(error);
  }
  return error;
}

void TSqlConnection::DropFailedHandle(const EDatabaseError& error) {
  // No COMMIT or ROLLBACK: the work is gone with the connection, and a
  // server that does not answer would hold us again. The client has closed
  // its socket already, or says good-bye without waiting for an answer;
  // rows of a stream still coming are not waited for either.
  TClientWait::TDeadline noWait(std::chrono::milliseconds(0));
  std::vector<TSqlQuery*> queries = FQueries;
  for (TSqlQuery* q : queries) q->TSqlQuery::Close();
  for (TSqlTransaction* t : FTransactions) t->ConnectionLost(error);
  FStreamingQuery = nullptr;
  FConnected.store(false, std::memory_order_release);
  FLost.store(true, std::memory_order_release);
  ClientClose(FHandle);
  FHandle = nullptr;
}

void TSqlConnection::TellFailure(const EDatabaseError& error) {
  if (OnConnectionFailed) OnConnectionFailed(*this, error);
}

void TSqlConnection::AttachTransaction(TSqlTransaction* t) { FTransactions.push_back(t); }

void TSqlConnection::DetachTransaction(TSqlTransaction* t) {
  std::erase(FTransactions, t);
  if (FTransaction == t) FTransaction = nullptr;
  if (FCommitAfterResults == t) FCommitAfterResults = nullptr;
}

void TSqlConnection::AttachQuery(TSqlQuery* q) { FQueries.push_back(q); }

void TSqlConnection::DetachQuery(TSqlQuery* q) {
  std::erase(FQueries, q);
  if (FStreamingQuery == q) FStreamingQuery = nullptr;
}
