#include "db/named_lock.h"

#include "db/database_error.h"
#include "db/sql_connection.h"
#include "db/sql_transaction.h"
#include "db/transaction_query.h"
#include "services/errors.h"
#include "services/run_log.h"

#include <algorithm>

namespace {
// Longer than any desk holds the lock (a few inserts), shorter than the
// client waits for the answer: a wait that runs out is the server's answer
// 0, not a connection taken for dead.
int WaitSeconds(const TSqlConnection& database) {
  const unsigned read = database.ReadTimeout();
  if (read == 0) return 10;
  return std::clamp(int(read) - 1, 1, 10);
}
}  // namespace

QString TNamedLock::NameSql(const QString& what) {
  return QStringLiteral("concat('qinghe.', database(), '.%1')").arg(what);
}

void TNamedLock::Acquire(TSqlConnection& database, TSqlTransaction& transaction,
                         const QString& what) {
  if (!transaction.Active()) transaction.StartWithFirstStatement();
  auto q = NewQuery(database, &transaction);
  q->SetSQL(QStringLiteral("select get_lock(%1, %2)").arg(NameSql(what)).arg(WaitSeconds(database)));
  q->Open();
  const bool got = !q->Fields(0).IsNull() && q->Fields(0).AsString() == QLatin1String("1");
  q->Close();
  if (!got)
    throw EDatabaseError(
        QStringLiteral("其他电脑正在登记（qinghe.%1.%2），等待超时，请稍后再试")
            .arg(database.DatabaseName, what));
  FDatabase = &database;
  FWhat = what;
}

void TNamedLock::Release() {
  if (!FDatabase) return;
  TSqlConnection& database = *FDatabase;
  const QString what = FWhat;
  FDatabase = nullptr;
  // A failed connection took the lock with it: asking on a new one would
  // only open that for nothing.
  bool held = false;
  if (database.Connected()) {
    auto q = NewQuery(database);
    q->SetSQL(QStringLiteral("select release_lock(%1)").arg(NameSql(what)));
    q->Open();
    held = !q->Fields(0).IsNull() && q->Fields(0).AsString() == QLatin1String("1");
  }
  if (!held)
    throw EDatabaseError(
        QStringLiteral("数据库[%1]的连接在登记时中断，登记可能没有完成").arg(database.Name));
}

TNamedLock::~TNamedLock() {
  if (!FDatabase) return;
  // Gone with a failed connection, which the caller hears of already.
  if (!FDatabase->Connected()) return;
  try {
    Release();
  } catch (const std::exception& e) {
    LogWarning(QStringLiteral("数据库锁未能释放：%1").arg(ErrorText(e)));
  }
}
