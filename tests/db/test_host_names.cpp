// Servers given by name. The name is looked up in the program's own wait:
// a name server that fails, never answers or answers late holds a connect
// no longer than the wait's deadline, gives way to its cancel flag, and the
// pump runs meanwhile, also for a reconnect of the keep-alive on the
// window's thread; a name that does not exist says so; a name's addresses
// are tried in order. The names come from the tests' own name server
// (tests/support/private_names.sh, test_names.h).
#include "db/client_wait.h"
#include "db/data_module.h"
#include "db/database_error.h"
#include "db/transaction_query.h"
#include "services/platform/host_names.h"
#include "tests/db/db_test_helpers.h"
#include "tests/support/test_db.h"
#include "tests/support/stopwatch.h"
#include "tests/support/test_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

using std::chrono::milliseconds;

class THostNameTest : public TDataModuleFixture {
 protected:
  void SetUp() override {
    if (!TestNames::Served()) GTEST_SKIP() << TestNames::NotServed();
    TDataModuleFixture::SetUp();
  }
  QString Where(const QString& host) const {
    return QString("%1:%2").arg(host).arg(TestServer().Port);
  }
  QString ClientHost(TSqlConnection& c) {
    auto q = NewQuery(c);
    q->SetSQL("select host from information_schema.processlist where id = connection_id()");
    q->Open();
    return q->Fields(0).AsString();
  }
};

struct TFailingName {
  const char* Case;
  QString Host;
  TDbFailure Failure;
  const char* Why;
  // The wait ends by its deadline, or by a cancel after this many ms.
  int CancelAfterMs;
};

// Each way a name can fail, with a connect timeout of 30 s that the client
// would spend retrying a failing name server, and a deadline of 2 s.
TEST_F(THostNameTest, ANameThatFailsHoldsTheConnectNoLongerThanItsWait) {
  const TFailingName cases[] = {
      {"server_failure", TestNames::ServFail, TDbFailure::NoAnswer, "域名服务器没有应答", 0},
      {"no_answer", TestNames::Silent, TDbFailure::NoAnswer, "域名服务器没有应答", 0},
      {"answer_after_3_s", TestNames::Slow, TDbFailure::NoAnswer, "域名服务器没有应答", 0},
      {"no_such_name", TestNames::NoSuch, TDbFailure::CannotConnect, "名称不存在", 0},
      {"no_answer_cancelled", TestNames::Silent, TDbFailure::Cancelled, nullptr, 300},
  };
  for (const TFailingName& c : cases) {
    SCOPED_TRACE(c.Case);
    TSqlConnection& db = Dm->AppDB;
    db.HostName = c.Host;
    db.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=30", "MYSQL_OPT_READ_TIMEOUT=10",
                 "MYSQL_OPT_WRITE_TIMEOUT=10"};
    std::atomic<bool> cancel{false};
    TClientWait::TCancelOn cancelOn(cancel);
    std::optional<TClientWait::TDeadline> deadline;
    if (!c.CancelAfterMs) deadline.emplace(std::chrono::seconds(2));
    int pumps = 0;
    TClientWait::TPump pump([&] { ++pumps; });
    std::thread canceller([&] {
      if (!c.CancelAfterMs) return;
      std::this_thread::sleep_for(milliseconds(c.CancelAfterMs));
      cancel.store(true);
    });
    TStopwatch watch;
    try {
      db.Open();
      ADD_FAILURE() << "connected";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(int(e.Failure()), int(c.Failure)) << e.Message().toStdString();
      if (c.Why) {
        EXPECT_EQ(e.Message(), QString("无法解析服务器名称: %1（%2）").arg(Where(c.Host), c.Why));
      } else {
        EXPECT_TRUE(e.Message().startsWith("数据库操作已取消: " + Where(c.Host)))
            << e.Message().toStdString();
      }
      EXPECT_EQ(e.MayHeal(), c.Failure != TDbFailure::Cancelled) << "a network failure";
    }
    const qint64 ms = watch.Ms();
    canceller.join();
    std::printf("[ figure   ] %s: the connect ended after %lld ms\n", c.Case, qlonglong(ms));
    EXPECT_LE(ms, 3000) << "within the deadline (or the cancel) and a second";
    if (c.Host == TestNames::Silent || c.Host == TestNames::Slow) {
      EXPECT_GT(pumps, 0) << "the pump ran while the name was looked up";
    }
    EXPECT_FALSE(db.Connected());
  }
}

// A name that answers late, within the connect's own time, connects.
TEST_F(THostNameTest, ALateAnswerWithinTheConnectTimeoutConnects) {
  TSqlConnection& db = Dm->AppDB;
  db.HostName = TestNames::Slow;
  // The test site's 3 s would race the name's 3 s answer.
  db.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=5", "MYSQL_OPT_READ_TIMEOUT=10",
               "MYSQL_OPT_WRITE_TIMEOUT=10"};
  int pumps = 0;
  TClientWait::TPump pump([&] { ++pumps; });
  TStopwatch watch;
  ASSERT_NO_THROW(db.Open());
  std::printf("[ figure   ] a name answered after 3 s: connected after %lld ms\n",
              qlonglong(watch.Ms()));
  EXPECT_GT(pumps, 0);
}

// The addresses of a name in the resolver's order (IPv6 before IPv4 where
// this computer has IPv6): ::1 refuses, 127.0.0.1 is the server.
TEST_F(THostNameTest, ANameWhoseFirstAddressRefusesIsReachedAtTheNext) {
  const THostAddresses found = LookUpHost(TestNames::Two);
  ASSERT_EQ(found.Result, THostAddresses::Found);
  EXPECT_EQ(found.Addresses.size(), 2);
  EXPECT_TRUE(found.Addresses.contains("::1") && found.Addresses.contains("127.0.0.1"))
      << found.Addresses.join(' ').toStdString();
  std::printf("[ figure   ] %s: %s, in this order\n", qPrintable(TestNames::Two),
              qPrintable(found.Addresses.join(", ")));
  TSqlConnection& db = Dm->AppDB;
  db.HostName = TestNames::Two;
  ASSERT_NO_THROW(db.Open());
  EXPECT_TRUE(ClientHost(db).startsWith("127.0.0.1:"));
  EXPECT_EQ(db.Address(), Where(TestNames::Two)) << "messages name the server as given";
}

// The keep-alive reconnects a lost connection on the window's thread: with
// the name server gone silent, the window is served meanwhile and the tick
// ends within the connections' timeout, not the resolver's retries.
TEST_F(THostNameTest, AReconnectByNameHoldsTheWindowNoLongerThanTheTimeout) {
  TTestClock clock(1700000000);
  TSqlConnection& db = Dm->AppDB;
  db.HostName = TestNames::Db;
  db.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=30", "MYSQL_OPT_READ_TIMEOUT=2",
               "MYSQL_OPT_WRITE_TIMEOUT=2"};
  db.Open();
  auto q = NewQuery(db);
  q->SetSQL("select connection_id()");
  q->Open();
  const QString id = q->Fields(0).AsString();
  q.reset();
  db.ExecuteDirect("SELECT 1");  // the default transaction is active, and goes with the loss
  Observer.Exec("KILL CONNECTION " + id);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return Observer.Count("select count(*) from information_schema.processlist where id=" + id) ==
           0;
  }));
  EXPECT_THROW(db.ExecuteDirect("SELECT 1"), EDatabaseError);
  ASSERT_TRUE(db.Lost());
  db.HostName = TestNames::Silent;  // its name server stops answering
  clock.Advance(61);
  int pumps = 0;
  TClientWait::TPump pump([&] { ++pumps; });
  TStopwatch watch;
  try {
    Dm->tmKeepConnectionTimer();
    ADD_FAILURE() << "reconnected";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Failure(), TDbFailure::NoAnswer);
    EXPECT_EQ(
        e.Message(),
        QString("无法解析服务器名称: %1（域名服务器没有应答）").arg(Where(TestNames::Silent)));
  }
  const qint64 ms = watch.Ms();
  std::printf(
      "[ figure   ] a keep-alive reconnect by a silent name held the window %lld ms "
      "(timeout 2 s)\n",
      qlonglong(ms));
  EXPECT_LE(ms, 3000);
  EXPECT_GT(pumps, 0) << "the window was served while it waited";
  EXPECT_TRUE(db.Lost()) << "tried again at the next tick";
}

}  // namespace
