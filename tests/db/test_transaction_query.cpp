// The transaction rules of TTransactionQuery, NewQuery and NewTransaction,
// observed from a second connection: a row written by the program is seen
// there exactly when it has been committed.
#include "db/database_error.h"
#include "db/sql_connection.h"
#include "db/sql_transaction.h"
#include "db/transaction_query.h"
#include "services/platform/uptime.h"
#include "tests/db/db_test_helpers.h"
#include "tests/support/test_db.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using K = TDBEventType;

class TTransactionQueryTest : public TDbTest {
 protected:
  void SetUp() override {
    TDbTest::SetUp();
    PointAtTestServer(Db);
    Db.Name = "AppDB";
    Db.BatchStatements = true;  // as the program's AppDB
    DefTran.Name = "AppDBTran";
    DefTran.SetConnection(&Db);
    Db.SetTransaction(&DefTran);
    Events.Attach(Db);
    Db.Open();
  }

  // Inserts a global_cfg row named key through the query.
  static void Insert(TSqlQuery& q, const QString& key) {
    q.SetSQL("insert into global_cfg(SKey, SVal) values(:K, 'v')");
    q.ParamByName("K").SetAsString(key);
    q.ExecSQL();
  }
  // Rows named key that the observer sees: committed ones only.
  int64_t Seen(const QString& key) {
    return Observer.Count("select count(*) from global_cfg where SKey=" + Observer.Quote(key));
  }

  TEventRecorder Events;  // outlives the connection that reports to it
  TSqlTransaction DefTran;
  TSqlConnection Db;
  TTestDbConnection Observer;
};

// Started at creation; its START TRANSACTION reaches the server with the
// first statement, in the same round trip, and so does the COMMIT of a read
// whose result is read whole.
TEST_F(TTransactionQueryTest, OwnTransactionIsStartedAtCreation) {
  auto q = NewQuery(Db);
  EXPECT_TRUE(q->OwnsTransaction());
  ASSERT_NE(q->QueryTransaction(), nullptr);
  EXPECT_TRUE(q->QueryTransaction()->Active());
  EXPECT_EQ(q->QueryTransaction()->Connection(), &Db);
  EXPECT_EQ(Events.Count(K::Execute, "START TRANSACTION"), 0) << "nothing sent yet";
  const int64_t before = TSqlConnection::RoundTrips();
  q->SetSQL("select @@in_transaction");
  q->Open();
  EXPECT_EQ(q->Fields(0).AsInteger(), 1) << "the read ran in the transaction";
  EXPECT_EQ(TSqlConnection::RoundTrips() - before, 1);
  EXPECT_EQ(Events.Count(K::Execute, "START TRANSACTION"), 1);
  EXPECT_EQ(Events.Count(K::Commit), 1);
  EXPECT_FALSE(q->QueryTransaction()->Active());
}

TEST_F(TTransactionQueryTest, OwnTransactionCommitsAfterExecSQL) {
  auto q = NewQuery(Db);
  Insert(*q, "a");
  EXPECT_EQ(Seen("a"), 1);  // before the query is released
  EXPECT_FALSE(q->QueryTransaction()->Active());
  EXPECT_EQ(Events.Count(K::Commit), 1);
}

TEST_F(TTransactionQueryTest, ExecSQLTwiceCommitsTwiceAndStartsAgain) {
  auto q = NewQuery(Db);
  Insert(*q, "first");
  EXPECT_EQ(Seen("first"), 1);
  Insert(*q, "second");
  EXPECT_EQ(Seen("second"), 1);
  EXPECT_EQ(Events.Count(K::Commit), 2);
  EXPECT_EQ(Events.Count(K::Execute, "START TRANSACTION"), 2);
}

TEST_F(TTransactionQueryTest, OwnTransactionCommitsAtClose) {
  auto q = NewQuery(Db);
  // A statement that writes and returns rows: its write stays uncommitted
  // while the result set is open.
  q->SetSQL("insert into global_cfg(SKey, SVal) values('closed', 'v') returning SKey");
  q->Open();
  EXPECT_EQ(q->Fields(0).AsString(), "closed");
  EXPECT_EQ(Seen("closed"), 0);
  q->Close();
  EXPECT_EQ(Seen("closed"), 1);
  EXPECT_FALSE(q->QueryTransaction()->Active());
}

TEST_F(TTransactionQueryTest, ReleaseClosesAnOpenResultAndCommits) {
  auto q = NewQuery(Db);
  q->SetSQL("insert into global_cfg(SKey, SVal) values('released', 'v') returning SKey");
  q->Open();
  EXPECT_EQ(Seen("released"), 0);
  q.reset();
  EXPECT_EQ(Seen("released"), 1);
}

TEST_F(TTransactionQueryTest, ReleaseWithoutStatementCommitsTheStartedTransaction) {
  auto owner = NewQuery(Db);
  {
    // Work in the owner's transaction through a second query: the second one
    // never commits it.
    auto q = NewQuery(Db, owner->QueryTransaction());
    EXPECT_FALSE(q->OwnsTransaction());
    Insert(*q, "shared");
  }
  EXPECT_EQ(Seen("shared"), 0);
  EXPECT_TRUE(owner->QueryTransaction()->Active());
  owner.reset();
  EXPECT_EQ(Seen("shared"), 1);
}

TEST_F(TTransactionQueryTest, TwoQueriesOnOneTransactionCommitOnlyWithTheCaller) {
  auto tr = NewTransaction(Db);
  auto qa = NewQuery(Db, tr.get());
  auto qb = NewQuery(Db, tr.get());
  Insert(*qa, "a");
  Insert(*qb, "b");
  qa->Close();
  qa.reset();
  qb.reset();
  EXPECT_EQ(Seen("a"), 0);
  EXPECT_EQ(Seen("b"), 0);
  EXPECT_TRUE(tr->Active());
  EXPECT_EQ(Events.Count(K::Commit), 0);
  tr->Commit();
  EXPECT_EQ(Seen("a"), 1);
  EXPECT_EQ(Seen("b"), 1);
  EXPECT_FALSE(tr->Active());
}

TEST_F(TTransactionQueryTest, RollbackDiscardsTheWorkOfAllQueries) {
  auto tr = NewTransaction(Db);
  {
    auto q = NewQuery(Db, tr.get());
    Insert(*q, "undone");
  }
  tr->Rollback();
  EXPECT_FALSE(tr->Active());
  tr.reset();
  EXPECT_EQ(Seen("undone"), 0);
  EXPECT_EQ(Events.Count(K::RollBack), 1);
  EXPECT_EQ(Events.Count(K::Commit), 0);
}

TEST_F(TTransactionQueryTest, TransactionReleasedWhileActiveCommits) {
  auto tr = NewTransaction(Db);
  {
    auto q = NewQuery(Db, tr.get());
    Insert(*q, "ended");
  }
  tr.reset();
  EXPECT_EQ(Seen("ended"), 1);
}

TEST_F(TTransactionQueryTest, GivenTransactionIsNeverStartedByTheQuery) {
  auto tr = NewTransaction(Db);
  tr->Commit();
  auto q = NewQuery(Db, tr.get());
  EXPECT_THROW(Insert(*q, "x"), EDatabaseError);
  EXPECT_FALSE(tr->Active());
  EXPECT_EQ(Seen("x"), 0);
}

TEST_F(TTransactionQueryTest, FailedStatementLeavesOwnTransactionActiveAndReleaseCommits) {
  auto q = NewQuery(Db);
  Insert(*q, "before");  // committed
  q->SetSQL("insert into no_such_table values (1)");
  try {
    q->ExecSQL();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.Message().contains("no_such_table")) << e.Message().toStdString();
    EXPECT_NE(e.ErrorCode(), 0u);
  }
  EXPECT_TRUE(q->QueryTransaction()->Active());
  int commits = Events.Count(K::Commit);
  q.reset();
  EXPECT_EQ(Events.Count(K::Commit), commits + 1);
}

TEST_F(TTransactionQueryTest, OpenAfterCloseStartsTheOwnTransactionAgain) {
  auto q = NewQuery(Db);
  q->SetSQL("select @@in_transaction");
  q->Open();
  q->Close();
  EXPECT_FALSE(q->QueryTransaction()->Active());
  q->Open();
  EXPECT_EQ(q->Fields(0).AsInteger(), 1) << "in a transaction of its own again";
  EXPECT_EQ(Events.Count(K::Execute, "START TRANSACTION"), 2);
  EXPECT_EQ(Events.Count(K::Commit), 2);
}

TEST_F(TTransactionQueryTest, NewTransactionIsNamedAfterTheDatabaseAndTheTime) {
  int64_t before = MillisecondsSinceBoot();
  auto tr = NewTransaction(Db);
  int64_t after = MillisecondsSinceBoot();
  QRegularExpressionMatch m = QRegularExpression("^vlk_work_trans(\\d+)_(\\d{3})$").match(tr->Name);
  ASSERT_TRUE(m.hasMatch()) << tr->Name.toStdString();
  int64_t ms = m.captured(1).toLongLong();
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
  EXPECT_TRUE(tr->Active());
}

TEST_F(TTransactionQueryTest, NewTransactionOpensAClosedConnection) {
  Db.Close();
  auto tr = NewTransaction(Db);
  EXPECT_TRUE(Db.Connected());
  EXPECT_TRUE(tr->Active());
}

TEST_F(TTransactionQueryTest, ExecuteDirectRunsInTheDefaultTransactionAndLeavesItActive) {
  Db.ExecuteDirect("insert into global_cfg(SKey, SVal) values('direct', 'v')");
  EXPECT_TRUE(DefTran.Active());
  EXPECT_EQ(Seen("direct"), 0);
  Db.ExecuteDirect("SELECT 1");  // a result set is read and dropped
  DefTran.Commit();
  EXPECT_EQ(Seen("direct"), 1);
}

// Started, run and committed in one round trip.
TEST_F(TTransactionQueryTest, ExecuteDirectCanCommitWithTheStatement) {
  const int64_t before = TSqlConnection::RoundTrips();
  Db.ExecuteDirect("insert into global_cfg(SKey, SVal) values('direct', 'v')", true);
  EXPECT_EQ(TSqlConnection::RoundTrips() - before, 1);
  EXPECT_FALSE(DefTran.Active());
  EXPECT_EQ(Seen("direct"), 1);
  EXPECT_EQ(Events.Count(K::Execute, "START TRANSACTION"), 1);
  EXPECT_EQ(Events.Count(K::Commit, "AppDBTran"), 1);
}

TEST_F(TTransactionQueryTest, ClosingTheConnectionCommitsTheActiveDefaultTransaction) {
  Db.ExecuteDirect("insert into global_cfg(SKey, SVal) values('at_close', 'v')");
  Db.Close();
  EXPECT_FALSE(Db.Connected());
  EXPECT_FALSE(DefTran.Active());
  EXPECT_EQ(Seen("at_close"), 1);
}

TEST_F(TTransactionQueryTest, ExecuteEventIsRaisedBeforeTheStatementIsSent) {
  // The statement fails at the server, so the event can only have come first.
  EXPECT_THROW(Db.ExecuteDirect("select * from no_such_table"), EDatabaseError);
  EXPECT_EQ(Events.Count(K::Execute, "select * from no_such_table"), 1);
}

}  // namespace
