#include "db/sql_transaction.h"

#include "db/database_error.h"
#include "db/sql_connection.h"
#include "services/errors.h"
#include "services/run_log.h"

TSqlTransaction::TSqlTransaction(TSqlConnection* connection) { SetConnection(connection); }

TSqlTransaction::~TSqlTransaction() {
  try {
    if (FActive) EndTransaction();
  } catch (const std::exception& e) {
    LogError(QStringLiteral("事务[%1]结束时提交失败：%2").arg(Name, ErrorText(e)));
  }
  if (FConnection) FConnection->DetachTransaction(this);
}

void TSqlTransaction::SetConnection(TSqlConnection* connection) {
  if (connection == FConnection) return;
  if (FActive) throw EDatabaseError(QStringLiteral("事务[%1]进行中，不能更换连接").arg(Name));
  if (FConnection) FConnection->DetachTransaction(this);
  FConnection = connection;
  if (FConnection) FConnection->AttachTransaction(this);
}

void TSqlTransaction::StartTransaction() {
  if (FActive) throw EDatabaseError(QStringLiteral("事务[%1]已经启动").arg(Name));
  if (!FConnection) throw EDatabaseError(QStringLiteral("事务[%1]没有数据库连接").arg(Name));
  if (!FConnection->Connected()) FConnection->Open();
  try {
    FConnection->SendStatement(QByteArrayLiteral("START TRANSACTION"), TDBEventType::Execute,
                               QStringLiteral("START TRANSACTION"));
  } catch (const EDatabaseError& e) {
    // Nothing of this transaction has reached the server yet, so a
    // connection found dropped on the way (killed while idle, its server
    // restarted meanwhile) is opened again and the start sent once more.
    // A server that does not answer is not asked twice.
    if (e.Failure() != TDbFailure::Lost) throw;
    FConnection->Open();
    FConnection->SendStatement(QByteArrayLiteral("START TRANSACTION"), TDBEventType::Execute,
                               QStringLiteral("START TRANSACTION"));
  }
  FActive = true;
  FStartPending = false;
  FLost = false;
  FLostError.reset();
}

void TSqlTransaction::StartWithFirstStatement() {
  if (FActive) throw EDatabaseError(QStringLiteral("事务[%1]已经启动").arg(Name));
  if (!FConnection) throw EDatabaseError(QStringLiteral("事务[%1]没有数据库连接").arg(Name));
  if (!FConnection->Connected()) FConnection->Open();
  FActive = true;
  FStartPending = true;
  FLost = false;
  FLostError.reset();
}

void TSqlTransaction::Commit() {
  if (!FActive) {
    if (!FLost) return;
    FLost = false;
    EDatabaseError error = *FLostError;
    FLostError.reset();
    throw error;
  }
  if (FStartPending) {  // nothing of it has reached the server
    FActive = FStartPending = false;
    return;
  }
  // A failed COMMIT leaves the transaction active: the caller learns of it,
  // and closing the connection ends it on the server.
  FConnection->SendStatement(QByteArrayLiteral("COMMIT"), TDBEventType::Commit, Name);
  FActive = false;
}

void TSqlTransaction::Rollback() {
  FLost = false;
  FLostError.reset();
  if (!FActive) return;
  if (FStartPending) {
    FActive = FStartPending = false;
    return;
  }
  FConnection->SendStatement(QByteArrayLiteral("ROLLBACK"), TDBEventType::RollBack, Name);
  FActive = false;
}

void TSqlTransaction::ConnectionLost(const EDatabaseError& error) {
  // Not started on the server yet: nothing is lost, and the START goes out
  // on the connection opened again.
  if (StartPending()) return;
  if (FActive) {
    FLost = true;
    FLostError = std::make_unique<EDatabaseError>(error);
  }
  FActive = false;
}

void TSqlTransaction::ConnectionGone() {
  FActive = false;
  FStartPending = false;
  FConnection = nullptr;
}
