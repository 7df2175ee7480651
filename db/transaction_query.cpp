#include "db/transaction_query.h"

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

std::unique_ptr<TSqlTransaction> NewTransaction(TSqlConnection& database) {
  // "%s_trans%d_%3.3d": database name, milliseconds since boot, 0..999.
  QString name = QStringLiteral("%1_trans%2_%3")
                     .arg(database.DatabaseName)
                     .arg(qlonglong(MillisecondsSinceBoot()))
                     .arg(RandomBelow1000(), 3, 10, QLatin1Char('0'));
  auto transaction = std::make_unique<TSqlTransaction>(&database);
  transaction->Name = name;
  LogDebug(QStringLiteral("%1 START TRANSACTION").arg(name));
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
    FOwnTransaction = NewTransaction(database);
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

void TTransactionQuery::Open() {
  if (FOwnsTransaction && !FQueryTransaction->Active()) FQueryTransaction->StartTransaction();
  TSqlQuery::Open();
}

void TTransactionQuery::ExecSQL() {
  if (FOwnsTransaction && !FQueryTransaction->Active()) FQueryTransaction->StartTransaction();
  TSqlQuery::ExecSQL();
  if (FOwnsTransaction && FQueryTransaction->Active()) FQueryTransaction->Commit();
}

void TTransactionQuery::Close() {
  TSqlQuery::Close();
  if (FOwnsTransaction && FQueryTransaction->Active()) FQueryTransaction->Commit();
}
