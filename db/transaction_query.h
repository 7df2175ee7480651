#pragma once

#include "db/sql_query.h"

#include <cstdint>
#include <memory>

class TSqlConnection;
class TSqlTransaction;

// The one query class every statement of the program goes through.
//
// Without a transaction of the caller's it makes its own (NewTransaction,
// started at once) and commits it: after every ExecSQL, at Close, and when it
// is released while the transaction is still active. So a reader only creates,
// uses and releases a query, and every ExecSQL of a writer is committed when
// it returns. A failed Open or ExecSQL leaves the own transaction active;
// releasing the query commits it. Each statement costs one round trip: the
// own transaction's START TRANSACTION travels with it, and so does the
// COMMIT of an ExecSQL and of an Open whose result is read whole (the
// transaction has nothing left to do then; a stream commits at Close). So an
// open query never holds a transaction that another query's START would end.
//
// With a transaction given by the caller the query never starts, commits or
// releases it: the caller commits (or rolls back) the work of all queries
// that share it, and the transaction must outlive the queries.
class TTransactionQuery : public TSqlQuery {
 public:
  TTransactionQuery(TSqlConnection& database, TSqlTransaction* transaction);
  ~TTransactionQuery() override;

  bool OwnsTransaction() const { return FOwnsTransaction; }
  TSqlTransaction* QueryTransaction() const { return FQueryTransaction; }

  void Open() override;
  void ExecSQL() override;
  void Close() override;

 private:
  bool FOwnsTransaction;
  TSqlTransaction* FQueryTransaction;
  std::unique_ptr<TSqlTransaction> FOwnTransaction;
};

// A query on the connection, in the given transaction or (nullptr) its own.
// The result stays readable after the transaction commits.
std::unique_ptr<TTransactionQuery> NewQuery(TSqlConnection& database,
                                            TSqlTransaction* transaction = nullptr);

// How NewTransaction starts its transaction: START TRANSACTION sent at once,
// or with the first statement sent in it (TSqlTransaction::
// StartWithFirstStatement).
enum class TTransactionStart { Now, WithFirstStatement };

// A transaction of the connection, already started (the connection opens if
// it is closed), owned by the caller, which commits it; released while active
// it commits. Named "<database>_trans<ms since boot>_<000..999>".
std::unique_ptr<TSqlTransaction> NewTransaction(
    TSqlConnection& database, TTransactionStart start = TTransactionStart::Now);

