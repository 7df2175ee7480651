#include "db/transaction_query.h"

#include "db/database_error.h"
#include "db/sql_connection.h"
#include "db/sql_transaction.h"
#include "services/errors.h"
#include "services/platform/uptime.h"
#include "services/run_log.h"

#include <random>

namespace {
int RandomBelow1000() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 999)(generator);
}
}  // namespace

std::unique_ptr<TSqlTransaction> NewTransaction(TSqlConnection& database,
                                                TTransactionStart start) {
  // "%s_trans%d_%3.3d": database name, milliseconds since boot, 0..999.
  QString name = QStringLiteral("%1_trans%2_%3")
                     .arg(database.DatabaseName)
                     .arg(qlonglong(MillisecondsSinceBoot()))
                     .arg(RandomBelow1000(), 3, 10, QLatin1Char('0'));
  auto transaction = std::make_unique<TSqlTransaction>(&database);
  transaction->Name = name;
  LogDebug(QStringLiteral("%1 START TRANSACTION").arg(name));
  if (start == TTransactionStart::WithFirstStatement)
    transaction->StartWithFirstStatement();
  else
    transaction->StartTransaction();
  return transaction;
}

std::unique_ptr<TTransactionQuery> NewQuery(TSqlConnection& database,
                                            TSqlTransaction* transaction) {
  return std::make_unique<TTransactionQuery>(database, transaction);
}

TTransactionQuery::TTransactionQuery(TSqlConnection& database, TSqlTransaction* transaction)
    : TSqlQuery(&database, transaction),
      FOwnsTransaction(transaction == nullptr),
      FQueryTransaction(transaction) {
  if (FOwnsTransaction) {
    FOwnTransaction = NewTransaction(database, TTransactionStart::WithFirstStatement);
    FQueryTransaction = FOwnTransaction.get();
    SetTransaction(FQueryTransaction);
  }
}

TTransactionQuery::~TTransactionQuery() {
  try {
    if (Active()) Close();
  } catch (const std::exception& e) {
    LogError(QStringLiteral("查询关闭时提交事务失败：%1").arg(ErrorText(e)));
  }
  // The own transaction's destructor ends it (commit) when still active.
  FOwnTransaction.reset();
}

namespace {
// A statement that only reads and locks nothing: sending it twice changes
// nothing, and its transaction has nothing left to do once its rows are in.
// A write that returns rows ("insert ... returning") commits at Close.
bool IsRead(const QString& sql) {
  const QString s = sql.simplified();
  return s.startsWith(QLatin1String("select"), Qt::CaseInsensitive) &&
         !s.contains(QLatin1String("for update"), Qt::CaseInsensitive) &&
         !s.contains(QLatin1String("lock in share mode"), Qt::CaseInsensitive);
}
}  // namespace

void TTransactionQuery::Open() {
  if (Active()) return;
  if (!FOwnsTransaction) return TSqlQuery::Open();
  if (!FQueryTransaction->Active()) FQueryTransaction->StartWithFirstStatement();
  // A read's stored result comes whole with the statement, so the own
  // transaction has nothing left to do: its COMMIT goes in the same round
  // trip (as Close would send it). A stream, and a write that returns rows,
  // commit at Close.
  const bool pending = FQueryTransaction->StartPending();
  const bool read = IsRead(SQL());
  const bool commit = read && !UniDirectional();
  try {
    OpenAndCommit(commit);
  } catch (const EDatabaseError& e) {
    // Nothing of the transaction had reached the server, as with a START
    // TRANSACTION sent alone: a connection found dropped on the way (killed
    // while idle, its server restarted) is opened again and a read sent
    // once more. A server that does not answer is not asked twice.
    if (!pending || e.Failure() != TDbFailure::Lost || !read) throw;
    FQueryTransaction->Rollback();  // forgets the loss
    FQueryTransaction->StartWithFirstStatement();
    OpenAndCommit(commit);
  }
}

void TTransactionQuery::ExecSQL() {
  if (!FOwnsTransaction) return TSqlQuery::ExecSQL();
  if (!FQueryTransaction->Active()) FQueryTransaction->StartWithFirstStatement();
  // START, the statement and COMMIT in one round trip. A statement that
  // fails leaves the transaction active (the COMMIT after it is not run).
  ExecAndCommit(true);
}

void TTransactionQuery::Close() {
  TSqlQuery::Close();
  if (FOwnsTransaction && FQueryTransaction->Active()) FQueryTransaction->Commit();
}
