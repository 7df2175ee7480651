// The server's and the client's own English reaches the operator after a
// short Chinese explanation of it: a wrong password, a missing database or
// table, a lock, and a lock that outlasts the read timeout, which is the
// server's silence rather than a lost connection. Each produced for real
// against the test server.
#include "db/database_error.h"
#include "db/sql_connection.h"
#include "db/sql_transaction.h"
#include "db/transaction_query.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class TServerWordsTest : public TDbTest {};

TEST_F(TServerWordsTest, CommonFailuresAreExplainedBeforeTheServersOwnWords) {
  const struct {
    const char* Name;
    std::function<void(TSqlConnection&)> Prepare;  // before the open
    const char* Statement;                          // none: the open fails
    TDbFailure Failure;
    const char* Explained;
    const char* Own;
  } cases[] = {
      {"wrong_password", [](TSqlConnection& c) { c.Password = "wrong"; }, nullptr,
       TDbFailure::CannotConnect, "数据库用户名或密码不对，请告诉管理员。", "Access denied"},
      {"no_such_database", [](TSqlConnection& c) { c.DatabaseName = "no_such_db"; }, nullptr,
       TDbFailure::CannotConnect, "服务器上没有这个数据库，请告诉管理员。", "Unknown database"},
      {"no_such_table", [](TSqlConnection&) {}, "select * from no_such_table",
       TDbFailure::Statement, "数据库里缺少程序要用的表，请告诉管理员（", "doesn't exist"},
      {"lock_wait_timeout", [](TSqlConnection&) {},
       "update global_cfg set SVal = 'b' where SKey = 'locked'", TDbFailure::Statement,
       "要用的数据被别人锁住，等得太久，请稍后再试（", "Lock wait timeout"},
      {"lock_wait_past_the_read_timeout",
       [](TSqlConnection& c) {
         c.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=5", "MYSQL_OPT_READ_TIMEOUT=1",
                     "MYSQL_OPT_WRITE_TIMEOUT=5"};
       },
       "update global_cfg set SVal = 'c' where SKey = 'locked'", TDbFailure::NoAnswer,
       "数据库服务器没有响应: ", "数据库服务器没有及时回答，可能正在等别人锁住的数据"},
  };
  TTestDbConnection locker;
  locker.Exec("insert into global_cfg(SKey, SVal) values('locked', 'a')");
  locker.Exec("start transaction; select * from global_cfg where SKey = 'locked' for update");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSqlConnection db;
    TSqlTransaction tran(&db);
    db.SetTransaction(&tran);
    PointAtTestServer(db);
    db.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=5", "MYSQL_OPT_READ_TIMEOUT=10",
                 "MYSQL_OPT_WRITE_TIMEOUT=5"};
    c.Prepare(db);
    try {
      db.Open();
      ASSERT_NE(c.Statement, nullptr) << "connected";
      db.ExecuteDirect("set session innodb_lock_wait_timeout = " +
                       QString(c.Failure == TDbFailure::NoAnswer ? "30" : "1"));
      db.ExecuteDirect(QString::fromLatin1(c.Statement));
      ADD_FAILURE() << "the statement went through";
    } catch (const EDatabaseError& e) {
      const QString m = e.Message();
      EXPECT_EQ(e.Failure(), c.Failure) << m.toStdString();
      EXPECT_TRUE(m.contains(QString::fromUtf8(c.Explained))) << m.toStdString();
      EXPECT_TRUE(m.contains(QString::fromUtf8(c.Own))) << m.toStdString();
      EXPECT_LT(m.indexOf(QString::fromUtf8(c.Explained)), m.indexOf(QString::fromUtf8(c.Own)))
          << "the explanation first: " << m.toStdString();
      EXPECT_FALSE(m.contains("断开")) << "a wait is no lost connection: " << m.toStdString();
    }
  }
  locker.Exec("rollback");
}

}  // namespace
