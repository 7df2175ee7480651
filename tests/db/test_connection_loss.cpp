// Connections that lose their server: a lost connection closes and the next
// statement or keep-alive connects again; a server that does not answer is
// given up after the read timeout; the operator reads what happened.
#include "db/client_wait.h"
#include "db/data_module.h"
#include "db/database_error.h"
#include "db/sql_query.h"
#include "db/sql_transaction.h"
#include "db/transaction_query.h"
#include "services/errors.h"
#include "tests/db/db_test_helpers.h"
#include "tests/support/server_faults.h"
#include "tests/support/test_db.h"
#include "tests/support/test_ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

constexpr int64_t T0 = 1700000000;

class TConnectionLossTest : public TDataModuleFixture {
 public:
  QString Address() const { return QString("127.0.0.1:%1").arg(TestServer().Port); }
  QString Id(TSqlConnection& c) {
    auto q = NewQuery(c);
    q->SetSQL("select connection_id()");
    q->Open();
    return q->Fields(0).AsString();
  }
  void Kill(const QString& id) {
    Observer.Exec("KILL CONNECTION " + id);
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return Observer.Count("select count(*) from information_schema.processlist where id=" + id) ==
             0;
    }));
  }
  // Short timeouts for the tests that wait for them.
  void ShortTimeouts(TSqlConnection& c, int connectSeconds = 3) {
    c.Params = {QString("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(connectSeconds),
                "MYSQL_OPT_READ_TIMEOUT=1", "MYSQL_OPT_WRITE_TIMEOUT=1"};
  }
};

// How the loss of a connection shows: at the next statement after the
// server dropped it, in the middle of a statement, in the middle of a
// stream of rows.
struct TLossCase {
  const char* Name;
  // Runs on the connection whose id is given; the kill comes from outside.
  std::function<void(TConnectionLossTest&, TSqlConnection&, const QString& id)> Run;
};

void PrintTo(const TLossCase& c, std::ostream* os) { *os << c.Name; }

class TLossTest : public TConnectionLossTest, public ::testing::WithParamInterface<TLossCase> {};

// Kills the connection from another thread once it waits in the statement.
void KillWhileWaiting(const QString& id) {
  TTestDbConnection killer;
  for (int i = 0; i < 1000; ++i) {
    if (killer.Count("select count(*) from information_schema.processlist where id=" + id +
                     " and info like 'select sleep%'") > 0) {
      killer.Exec("KILL CONNECTION " + id);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

const TLossCase GLossCases[] = {
    {"killed_while_idle",
     [](TConnectionLossTest& t, TSqlConnection& db, const QString& id) {
       t.Kill(id);
       db.ExecuteDirect("SELECT 2");
     }},
    {"killed_during_a_statement",
     [](TConnectionLossTest&, TSqlConnection& db, const QString& id) {
       std::thread killer(KillWhileWaiting, id);
       try {
         db.ExecuteDirect("select sleep(20)");
       } catch (...) {
         killer.join();
         throw;
       }
       killer.join();
     }},
    {"killed_during_a_stream",
     [](TConnectionLossTest& t, TSqlConnection& db, const QString& id) {
       auto q = NewQuery(db);
       q->SetUniDirectional(true);
       q->SetSQL("select seq, repeat('x', 200) from seq_1_to_300000");
       q->Open();
       t.Kill(id);
       while (!q->Eof()) q->Next();
     }},
};

TEST_P(TLossTest, ClosesTheConnectionAndTheNextStatementConnectsAgain) {
  TSqlConnection& db = Dm->AppDB;
  db.Open();
  db.ExecuteDirect("SELECT 1");  // the default transaction is active
  const QString first = Id(db);
  try {
    GetParam().Run(*this, db, first);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.Message().startsWith("数据库连接已断开: " + Address() + "（"))
        << e.Message().toStdString();
    EXPECT_TRUE(e.Message().endsWith("）")) << "the client's text follows";
    EXPECT_NE(e.ErrorCode(), 0u);
  }
  EXPECT_FALSE(db.Connected());
  EXPECT_FALSE(Dm->AppDBTran.Active()) << "its work is gone with the connection";
  // The next statement connects again: a new connection on the server.
  QString second;
  EXPECT_NO_THROW(second = Id(db));
  EXPECT_TRUE(db.Connected());
  EXPECT_NE(second, first);
  EXPECT_FALSE(second.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TLossTest, ::testing::ValuesIn(GLossCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TConnectionLossTest, StatementOnALockedTableGivesUpAfterTheReadTimeout) {
  TSqlConnection& db = Dm->AppDB;
  ShortTimeouts(db);
  db.Open();
  TTableLock lock("vlk_work", "global_cfg");
  try {
    auto q = NewQuery(db);
    q->SetSQL("select count(*) from global_cfg");
    q->Open();
    ADD_FAILURE() << "the statement waited for the lock";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.Message().startsWith("数据库服务器没有响应: " + Address() + "（"))
        << e.Message().toStdString();
  }
  EXPECT_FALSE(lock.ReleasedByWatchdog()) << "the statement waited until the lock went";
  EXPECT_FALSE(db.Connected()) << "an unanswered connection is given up";
  lock.Release();
  EXPECT_EQ(Id(db).isEmpty(), false) << "and connects again for the next statement";
}

TEST_F(TConnectionLossTest, ReconnectGivesUpAfterTheReadTimeoutNotTheConnectTimeout) {
  TSqlConnection& db = Dm->AppDB;
  ShortTimeouts(db, 300);
  db.Open();
  const QString id = Id(db);
  db.ExecuteDirect("SELECT 1");  // the default transaction is active
  Kill(id);
  EXPECT_THROW(db.ExecuteDirect("SELECT 1"), EDatabaseError);
  // The server comes back as one that takes the connection and says nothing.
  TSilentServer silent(20);
  db.Port = silent.Port();
  try {
    db.ExecuteDirect("SELECT 1");
    ADD_FAILURE() << "connected to a silent server";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(
        e.Message().startsWith(QString("数据库服务器没有响应: 127.0.0.1:%1（").arg(silent.Port())))
        << e.Message().toStdString();
  }
  EXPECT_FALSE(silent.DroppedByWatchdog());
  EXPECT_FALSE(db.Connected());
}

TEST_F(TConnectionLossTest, RefusedConnectSaysItCannotConnect) {
  TClosedPort closed;
  Dm->AppDB.Port = closed.Port();
  try {
    Dm->AppDB.Open();
    FAIL() << "connected";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.Message().startsWith(
        QString("无法连接数据库: 127.0.0.1:%1（连不上数据库服务器：服务器没有开，或者网络、防火墙挡住了。"
                "Can't connect")
            .arg(closed.Port())))
        << e.Message().toStdString();
  }
}

TEST_F(TConnectionLossTest, KeepAliveReconnectsLostConnectionsAndErpReadsItsSettingsAgain) {
  TTestClock clock(T0);
  WriteErpSettings();
  Dm->AppDB.Open();
  Dm->ErpDB.Open();
  const QString app = Id(Dm->AppDB), erp = Id(Dm->ErpDB);
  Kill(app);
  Kill(erp);
  Log.Clear();
  for (int tick = 0; tick < 4; ++tick) {
    clock.Advance(61);
    try {
      Dm->tmKeepConnectionTimer();
    } catch (const EDatabaseError&) {
    }
  }
  ASSERT_TRUE(Dm->AppDB.Connected());
  ASSERT_TRUE(Dm->ErpDB.Connected());
  QString app2, erp2;
  ASSERT_NO_THROW(app2 = Id(Dm->AppDB));
  ASSERT_NO_THROW(erp2 = Id(Dm->ErpDB));
  EXPECT_NE(app2, app);
  EXPECT_NE(erp2, erp);
  EXPECT_EQ(Log.CountContaining("[Execute] select SKey, SVal from global_cfg"), 1)
      << "ErpDB's before-connect handler ran again";
}

TEST_F(TConnectionLossTest, ExplicitlyClosedConnectionIsNotReconnectedByTheKeepAlive) {
  TTestClock clock(T0);
  Dm->AppDB.Open();
  const QString id = Id(Dm->AppDB);
  Dm->AppDB.ExecuteDirect("SELECT 1");
  Kill(id);
  EXPECT_THROW(Dm->AppDB.ExecuteDirect("SELECT 1"), EDatabaseError);
  EXPECT_TRUE(Dm->AppDB.Lost());
  Dm->AppDB.Close();
  clock.Advance(1000);
  Log.Clear();
  EXPECT_NO_THROW(Dm->tmKeepConnectionTimer());
  EXPECT_FALSE(Dm->AppDB.Connected());
  EXPECT_TRUE(Log.Texts().isEmpty());
}

TEST_F(TConnectionLossTest, CloseWhoseCommitFindsTheConnectionGoneEndsClosedNotLost) {
  Dm->AppDB.Open();
  const QString id = Id(Dm->AppDB);
  Dm->AppDB.ExecuteDirect("SELECT 1");
  Kill(id);
  EXPECT_THROW(Dm->AppDB.Close(), EDatabaseError);
  EXPECT_FALSE(Dm->AppDB.Connected());
  EXPECT_FALSE(Dm->AppDB.Lost()) << "closed on purpose: the keep-alive leaves it alone";
}

TEST_F(TConnectionLossTest, TransactionStartedOnAConnectionKilledWhileIdleConnectsAgain) {
  Dm->AppDB.Open();
  const QString first = Id(Dm->AppDB);
  Kill(first);
  // Nothing of the new transaction was lost: it starts on a new connection.
  QString second;
  ASSERT_NO_THROW(second = Id(Dm->AppDB));
  EXPECT_NE(second, first);
}

TEST_F(TConnectionLossTest, KeepAliveHealsAConnectionKilledWhileIdleWithoutABox) {
  TTestUi ui;
  TTestRunLog runLog;
  TTestClock clock(T0);
  QStringList statuses;
  QObject::connect(Dm.get(), &TfmDM::ConnectionStatus, [&](const QString& t) { statuses << t; });
  Dm->AppDB.Open();
  const QString first = Id(Dm->AppDB);
  Kill(first);
  clock.Advance(100);
  Dm->KeepConnectionTick();
  EXPECT_TRUE(ui.Errors.isEmpty()) << ui.Errors.join('\n').toStdString();
  EXPECT_NE(Id(Dm->AppDB), first);
  ASSERT_EQ(statuses.size(), 2);
  EXPECT_TRUE(statuses[0].startsWith("数据库连接已断开: " + Address() + "（"))
      << statuses[0].toStdString();
  EXPECT_EQ(statuses[1], "数据库已重新连接: " + Address());
  EXPECT_TRUE(
      runLog.Text().contains("Error] 数据库[AppDB]连接中断：数据库连接已断开: " + Address()))
      << runLog.Text().toStdString();
  EXPECT_TRUE(runLog.Text().contains("Info] 数据库[AppDB]已重新连接：" + Address()));
}

// The server stays away: the first failed tick shows a box, the later ones
// only the status line and the run log; the recovery is shown; the next
// outage gets its own box.
TEST_F(TConnectionLossTest, OneOutageGivesOneBoxAndTheRecoveryIsShown) {
  TTestUi ui;
  TTestRunLog runLog;
  TTestClock clock(T0);
  WriteErpSettings();
  Dm->AppDB.Open();
  Dm->ErpDB.Open();
  Dm->EnableKeepAlive();
  QStringList statuses;
  QObject::connect(Dm.get(), &TfmDM::ConnectionStatus, [&](const QString& t) { statuses << t; });
  const int port = Dm->AppDB.Port;
  TClosedPort closed;
  auto outage = [&] {
    const QString id = Id(Dm->AppDB);
    Dm->AppDB.Port = closed.Port();  // where it connects again: nobody there
    Kill(id);
    for (int tick = 0; tick < 3; ++tick) {
      clock.Advance(61);
      Dm->KeepConnectionTick();
    }
  };
  outage();
  ASSERT_EQ(ui.Errors.size(), 1);
  const QString refused = QString("无法连接数据库: 127.0.0.1:%1（").arg(closed.Port());
  EXPECT_TRUE(ui.Errors[0].startsWith(refused)) << ui.Errors[0].toStdString();
  ASSERT_EQ(statuses.size(), 4) << statuses.join('\n').toStdString();
  EXPECT_TRUE(
      statuses[0].startsWith(QString("数据库连接已断开: 127.0.0.1:%1（").arg(closed.Port())));
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(statuses[i].startsWith(refused)) << i;
  EXPECT_EQ(runLog.Text().count("数据库[AppDB]连接中断：" + refused), 3);
  EXPECT_TRUE(Dm->tmKeepConnection.isActive());
  EXPECT_TRUE(Dm->InOutage());

  Dm->AppDB.Port = port;
  clock.Advance(61);
  Dm->KeepConnectionTick();
  EXPECT_EQ(ui.Errors.size(), 1);
  EXPECT_EQ(statuses.last(), "数据库已重新连接: " + Address());
  EXPECT_TRUE(Dm->AppDB.Connected());
  EXPECT_FALSE(Dm->InOutage());

  outage();
  EXPECT_EQ(ui.Errors.size(), 2) << "a new outage";
}

// An operator's look-up that meets the outage shows its error itself (the
// window's error handling tells the module); the keep-alive then adds no box
// for the same outage.
TEST_F(TConnectionLossTest, AnOutageFoundByALookUpGetsNoBoxFromTheKeepAlive) {
  TTestUi ui;
  TTestClock clock(T0);
  Dm->AppDB.Open();
  const QString id = Id(Dm->AppDB);
  TClosedPort closed;
  Dm->AppDB.Port = closed.Port();
  Kill(id);
  try {
    Id(Dm->AppDB);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    ui.ShowError(e.Message());
    Dm->ErrorShown(e);
  }
  clock.Advance(61);
  Dm->KeepConnectionTick();
  EXPECT_EQ(ui.Errors.size(), 1);
}

// A failure nobody saw in a box (a commit at the end of a query's life is
// only logged) leaves the outage its one box from the keep-alive.
TEST_F(TConnectionLossTest, ACommitFailureSwallowedInCleanUpLeavesTheOutageItsBox) {
  TTestUi ui;
  TTestRunLog runLog;
  TTestClock clock(T0);
  Dm->AppDB.Open();
  auto q = NewQuery(Dm->AppDB);
  // A stream: its transaction commits at the end of the query's life.
  q->SetUniDirectional(true);
  q->SetSQL("select connection_id()");
  q->Open();
  const QString id = q->Fields(0).AsString();
  TClosedPort closed;
  Dm->AppDB.Port = closed.Port();
  Kill(id);
  q.reset();  // its commit finds the connection gone: logged, not shown
  ASSERT_TRUE(runLog.Text().contains("查询关闭时提交事务失败")) << runLog.Text().toStdString();
  ASSERT_TRUE(ui.Errors.isEmpty());
  clock.Advance(61);
  Dm->KeepConnectionTick();
  ASSERT_EQ(ui.Errors.size(), 1) << "the outage is shown once";
  EXPECT_TRUE(ui.Errors[0].startsWith(QString("无法连接数据库: 127.0.0.1:%1（").arg(closed.Port())))
      << ui.Errors[0].toStdString();
}

// Work of a transaction whose connection failed half-way is gone: the
// caller's commit says so instead of doing nothing; a rollback is quiet, and
// the next transaction starts afresh.
TEST_F(TConnectionLossTest, CommitAfterTheConnectionWasLostRaisesTheLoss) {
  TSqlConnection& db = Dm->AppDB;
  auto tr = NewTransaction(db);
  auto q = NewQuery(db, tr.get());
  q->SetSQL("select connection_id()");
  q->Open();
  const QString id = q->Fields(0).AsString();
  q->Close();
  Kill(id);
  q->SetSQL("select 2");
  EXPECT_THROW(q->Open(), EDatabaseError);
  EXPECT_FALSE(tr->Active());
  try {
    tr->Commit();
    ADD_FAILURE() << "the commit did nothing";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Failure(), TDbFailure::Lost);
    EXPECT_TRUE(e.Message().startsWith("数据库连接已断开: " + Address())) << e.Message().toStdString();
  }
  EXPECT_NO_THROW(tr->Commit()) << "said once";
  auto again = NewTransaction(db);
  EXPECT_NO_THROW(again->Commit());
  auto rolledBack = NewTransaction(db);
  auto r = NewQuery(db, rolledBack.get());
  r->SetSQL("select connection_id()");
  r->Open();
  const QString second = r->Fields(0).AsString();
  r->Close();
  Kill(second);
  r->SetSQL("select 3");
  EXPECT_THROW(r->Open(), EDatabaseError);
  EXPECT_NO_THROW(rolledBack->Rollback());
  EXPECT_NO_THROW(rolledBack->Commit());
}

// An ERP connection dropped while idle (a restart, a firewall's idle reset)
// heals at the next tick without a box, as AppDB does: no transaction is
// left open between ticks that would keep it from starting afresh.
TEST_F(TConnectionLossTest, KeepAliveHealsAnErpConnectionKilledWhileIdleWithoutABox) {
  TTestUi ui;
  TTestClock clock(T0);
  WriteErpSettings();
  Dm->AppDB.Open();
  Dm->ErpDB.Open();
  clock.Advance(61);
  Dm->KeepConnectionTick();
  ASSERT_TRUE(ui.Errors.isEmpty()) << ui.Errors.join('\n').toStdString();
  const QString first = Id(Dm->ErpDB);
  Kill(first);
  clock.Advance(61);
  Dm->KeepConnectionTick();
  EXPECT_TRUE(ui.Errors.isEmpty()) << ui.Errors.join('\n').toStdString();
  EXPECT_TRUE(Dm->ErpDB.Connected());
  EXPECT_FALSE(Dm->InOutage());
  EXPECT_NE(Id(Dm->ErpDB), first);
}

// Each connection's keep-alive has its own time: AppDB's probe waiting out a
// locked table leaves the ERP's SELECT 1 the whole budget, not what is left.
TEST_F(TConnectionLossTest, SlowApplicationProbeLeavesTheErpItsOwnBudget) {
  TTestUi ui;
  TTestClock clock(T0);
  WriteErpSettings();
  ShortTimeouts(Dm->AppDB);
  ShortTimeouts(Dm->ErpDB);
  Dm->AppDB.Open();
  Dm->ErpDB.Open();
  {
    TTableLock lock("vlk_work", "desktop_app_files");
    clock.Advance(61);
    Dm->KeepConnectionTick();
    lock.Release();
    ASSERT_FALSE(lock.ReleasedByWatchdog());
  }
  EXPECT_TRUE(Dm->AppDB.Lost()) << "the probe waited out its timeout";
  EXPECT_TRUE(Dm->ErpDB.Connected()) << "the ERP had time of its own";
  EXPECT_FALSE(Dm->ErpDB.Lost());
  ASSERT_EQ(ui.Errors.size(), 1);
  EXPECT_TRUE(ui.Errors[0].startsWith("数据库服务器没有响应: " + Address())) << ui.Errors[0].toStdString();
}

}  // namespace

namespace {

// Milliseconds a piece of work took; printed as the figures the outage
// promises rest on.
template <class F>
qint64 Timed(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// A server that stops answering (its process paused, its route dropped),
// seen through a proxy that stops passing bytes on: the same on every
// system the program runs on.
class TStalledServerTest : public TConnectionLossTest {
 protected:
  void SetUp() override {
    TConnectionLossTest::SetUp();
    Proxy = std::make_unique<TStallingProxy>(TestServer().Port);
    Dm->AppDB.Port = Proxy->Port();
    Dm->AppDB.OnLog = [this](TSqlConnection&, TDBEventType kind, const QString& text) {
      if (kind == TDBEventType::Execute && text == "START TRANSACTION") ++Starts;
    };
    Dm->AppDB.LogEvents = {TDBEventType::Execute};
  }
  QString ProxyAddress() const { return QString("127.0.0.1:%1").arg(Proxy->Port()); }
  std::unique_ptr<TStallingProxy> Proxy;
  std::atomic<int> Starts{0};
};

TEST_F(TStalledServerTest, IsReportedAsNotAnsweringWithinTheTimeoutAndNeverAskedTwice) {
  TSqlConnection& db = Dm->AppDB;
  ShortTimeouts(db);
  db.Open();
  Proxy->Stall();
  std::unique_ptr<TSqlTransaction> tr;
  const qint64 ms = Timed([&] {
    try {
      tr = NewTransaction(db);
      ADD_FAILURE() << "the transaction started on a server that does not answer";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Failure(), TDbFailure::NoAnswer);
      EXPECT_TRUE(e.Message().startsWith("数据库服务器没有响应: " + ProxyAddress() + "（"))
          << e.Message().toStdString();
    }
  });
  std::printf("[ figure   ] a paused server's START TRANSACTION gave up after %lld ms (timeout 1 s)\n",
              qlonglong(ms));
  EXPECT_LE(ms, 2000) << "at most the timeout and a second";
  EXPECT_EQ(Starts.load(), 1) << "START TRANSACTION is never sent again after a timeout";
  EXPECT_FALSE(db.Connected());
  Proxy->Resume();
  EXPECT_FALSE(Id(db).isEmpty()) << "the next statement connects again";
}

// The program's end cuts a wait short whatever the timeouts: a statement on
// a server that stopped answering, and a connect to one that takes the
// connection and never greets.
TEST_F(TStalledServerTest, CancellingEndsAnyWaitAtOnce) {
  TSqlConnection& db = Dm->AppDB;
  db.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=300", "MYSQL_OPT_READ_TIMEOUT=300",
               "MYSQL_OPT_WRITE_TIMEOUT=300"};
  db.Open();
  Proxy->Stall();
  TSilentServer silent(60);
  for (const bool connecting : {false, true}) {
    SCOPED_TRACE(connecting ? "connecting" : "waiting for an answer");
    if (connecting) {
      db.CloseAndLogErrors();
      db.Port = silent.Port();
    }
    std::atomic<bool> cancel{false};
    TClientWait::TCancelOn on(cancel);
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel.store(true);
    });
    const qint64 ms = Timed([&] {
      try {
        if (connecting)
          db.Open();
        else
          db.ExecuteDirect("SELECT 1");
        ADD_FAILURE() << "no error";
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Failure(), TDbFailure::Cancelled) << e.Message().toStdString();
      }
    });
    canceller.join();
    std::printf("[ figure   ] %s: ended %lld ms after the start, 300 ms after the cancel\n",
                connecting ? "a hanging connect" : "an unanswered statement", qlonglong(ms));
    EXPECT_LE(ms, 2000);
  }
  EXPECT_FALSE(silent.DroppedByWatchdog());
}

// A host name with two addresses, the first of which refuses: the client
// tries the second. The name comes from the test run (tests/support/
// private_names.sh maps it in a private view of the hosts file).
TEST_F(TConnectionLossTest, AHostWhoseFirstAddressRefusesIsReachedAtItsSecond) {
  const QString host = qEnvironmentVariable("QINGHE_TEST_TWO_ADDRESS_HOST");
  if (host.isEmpty()) GTEST_SKIP() << "no host name with two addresses in this run";
  TSqlConnection& db = Dm->AppDB;
  db.HostName = host;
  ASSERT_NO_THROW(db.Open());
  auto q = NewQuery(db);
  q->SetSQL("select host from information_schema.processlist where id = connection_id()");
  q->Open();
  EXPECT_TRUE(q->Fields(0).AsString().startsWith("127.0.0.1:")) << "connected at the second";
}

}  // namespace
