// The connecting thread: its notifications, the run-log lines, the keep-alive
// hand-over and the after-connect callback on the connections it opened,
// before the main thread takes them over; its retries against a server that
// refuses, run against the real server.
#include "db/connecting_thread.h"
#include "db/create_once.h"
#include "db/data_module.h"
#include "db/database_error.h"
#include "services/errors.h"
#include "tests/db/db_test_helpers.h"
#include "tests/support/server_faults.h"
#include "tests/support/test_db.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

const QList<int> GConnected{WM_DB_CONNECTING, WM_DB_CONNECTED};
const QList<int> GFailed{WM_DB_CONNECTING, WM_DB_CONNECT_FAILED};

class TConnectingThreadTest : public TDataModuleFixture {
 protected:
  void SetUp() override {
    RunLog = std::make_unique<TTestRunLog>();
    TDataModuleFixture::SetUp();
  }
  void TearDown() override {
    TDataModuleFixture::TearDown();
    RunLog.reset();
  }

  // Starts connecting and handles the main thread's events until the thread
  // has ended and its notifications have arrived.
  void ConnectAndWait(std::function<void()> callback) {
    Dm->StartConnecting(std::move(callback), &Window);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Dm->ConnectingThreadRunning(); }));
  }
  QString ConnectionId(TSqlConnection& c) {
    auto q = NewQuery(c);
    q->SetSQL("select connection_id()");
    q->Open();
    return q->Fields(0).AsString();
  }
  QStringList ErrorLines() const {
    QStringList lines;
    for (const QString& line : RunLog->Text().split("\r\n"))
      if (line.contains(" Error] ")) lines << line.mid(line.indexOf(" Error] ") + 8);
    return lines;
  }

  std::unique_ptr<TTestRunLog> RunLog;
  TNotifyRecorder Window;
};

TEST_F(TConnectingThreadTest, AppDBUnreachable) {
  WriteErpSettings();
  TClosedPort closed;
  Dm->AppDB.Port = closed.Port();
  bool called = false;
  ConnectAndWait([&] { called = true; });
  EXPECT_EQ(Window.Types(), GFailed);
  QStringList errors = ErrorLines();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(
      QString("数据库[AppDB]连接失败：无法连接数据库: 127.0.0.1:%1（连不上数据库服务器：服务器没有开，"
              "或者网络、防火墙挡住了。Can't connect")
          .arg(closed.Port())))
      << errors[0].toStdString();
  EXPECT_FALSE(Dm->AppDB.Connected());
  EXPECT_FALSE(Dm->ErpDB.Connected());
  EXPECT_TRUE(Log.Texts().isEmpty());  // ErpDB was not tried: global_cfg never read
  EXPECT_FALSE(called);
  EXPECT_FALSE(Dm->tmKeepConnection.isActive());
}

struct TErpFailure {
  const char* Name;
  bool ClosedPort;  // else: no ERPDB.PORT row
  QString LogStart;
};

void PrintTo(const TErpFailure& c, std::ostream* os) { *os << c.Name; }

class TErpFailureTest : public TConnectingThreadTest,
                        public ::testing::WithParamInterface<TErpFailure> {};

TEST_P(TErpFailureTest, ErpDBFailingWithAppDBOpen) {
  WriteErpSettings();
  TClosedPort closed;
  if (GetParam().ClosedPort)
    Observer.Exec(
        QString("update global_cfg set SVal='%1' where SKey='ERPDB.PORT'").arg(closed.Port()));
  else
    Observer.Exec("delete from global_cfg where SKey='ERPDB.PORT'");
  bool called = false;
  ConnectAndWait([&] { called = true; });
  EXPECT_EQ(Window.Types(), GFailed);
  QStringList errors = ErrorLines();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(GetParam().LogStart)) << errors[0].toStdString();
  EXPECT_TRUE(Dm->AppDB.Connected());
  EXPECT_FALSE(Dm->ErpDB.Connected());
  EXPECT_FALSE(called);
  EXPECT_FALSE(Dm->tmKeepConnection.isActive());
}

const TErpFailure GErpFailures[] = {
    {"server_unreachable", true, "数据库[ErpDB]连接失败：无法连接数据库: 127.0.0.1:"},
    {"port_missing", false, "数据库[ErpDB]连接失败：\"\" is an invalid integer"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TErpFailureTest, ::testing::ValuesIn(GErpFailures),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TConnectingThreadTest, SuccessWithoutCallback) {
  WriteErpSettings();
  ConnectAndWait(nullptr);
  EXPECT_EQ(Window.Types(), GConnected);
  EXPECT_TRUE(Dm->AppDB.Connected());
  EXPECT_TRUE(Dm->ErpDB.Connected());
  EXPECT_TRUE(Dm->tmKeepConnection.isActive());
  EXPECT_TRUE(ErrorLines().isEmpty()) << RunLog->Text().toStdString();
}

// The after-connect step runs on the worker, on the connections it has just
// opened, before the window hears of them: the desk opens no connection
// beyond its two, and the step's work is committed when the window gets them.
TEST_F(TConnectingThreadTest, CallbackRunsOnTheWorkerOnItsConnectionsBeforeTheWindowHearsOfThem) {
  WriteErpSettings();
  QThread* mainThread = QThread::currentThread();
  struct TSeen {
    bool OnWorker = false, SharedApp = false, SharedErp = false, BothOpen = false;
    bool BeforeConnected = false;
    QString AppId, ErpCount;
    int64_t Connections = -1;
  } seen;
  const int64_t before = Observer.Count("select count(*) from information_schema.processlist");
  ConnectAndWait([&] {
    seen.OnWorker = QThread::currentThread() != mainThread;
    seen.SharedApp = &Dm->CurrentAppDB() == &Dm->AppDB;
    seen.SharedErp = &Dm->CurrentErpDB() == &Dm->ErpDB;
    seen.BothOpen = Dm->CurrentAppDB().Connected() && Dm->CurrentErpDB().Connected();
    seen.BeforeConnected = Window.Types() == QList<int>{WM_DB_CONNECTING} &&
                           !Dm->tmKeepConnection.isActive();
    seen.Connections =
        Observer.Count("select count(*) from information_schema.processlist") - before;
    auto app = Dm->NewAppQuery();
    app->SetSQL("select connection_id()");
    app->Open();
    seen.AppId = app->Fields(0).AsString();
    auto insert = Dm->NewAppQuery();
    insert->SetSQL("insert into global_cfg(SKey, SVal) values('from_callback', :V)");
    insert->ParamByName("V").SetAsString("青禾");
    insert->ExecSQL();
    // Left in the default transaction: committed before the window gets it.
    Dm->CurrentAppDB().ExecuteDirect(
        "insert into global_cfg(SKey, SVal) values('direct_in_callback', 'v')");
    auto erp = Dm->NewErpQuery();
    erp->SetSQL("select count(*) from ct_machine");
    erp->Open();
    seen.ErpCount = erp->Fields(0).AsString();
  });
  EXPECT_EQ(Window.Types(), GConnected);
  EXPECT_TRUE(seen.OnWorker);
  EXPECT_TRUE(seen.SharedApp);
  EXPECT_TRUE(seen.SharedErp);
  EXPECT_TRUE(seen.BothOpen);
  EXPECT_TRUE(seen.BeforeConnected);
  EXPECT_EQ(seen.Connections, 2) << "AppDB and ErpDB, nothing more";
  EXPECT_EQ(seen.ErpCount, "0");
  EXPECT_EQ(seen.AppId, ConnectionId(Dm->AppDB));
  EXPECT_FALSE(Dm->AppDBTran.Active());
  EXPECT_EQ(Observer.Scalar("select SVal from global_cfg where SKey='from_callback'"), "青禾");
  EXPECT_EQ(Observer.Count("select count(*) from global_cfg where SKey='direct_in_callback'"), 1);
  EXPECT_TRUE(Dm->tmKeepConnection.isActive());
  EXPECT_TRUE(ErrorLines().isEmpty()) << RunLog->Text().toStdString();
}

TEST_F(TConnectingThreadTest, CallbackErrorGoesToTheRunLog) {
  WriteErpSettings();
  ConnectAndWait([] { throw EQingheError("卡片表读取失败"); });
  EXPECT_EQ(Window.Types(), GConnected);
  EXPECT_EQ(ErrorLines(), QStringList({"数据库连接后调用回调函数失败：卡片表读取失败"}));
  EXPECT_TRUE(Dm->tmKeepConnection.isActive());
  EXPECT_TRUE(Dm->AppDB.Connected());
}

TEST_F(TConnectingThreadTest, ModuleReleasedWhileTheThreadWaitsForTheMainThread) {
  WriteErpSettings();
  std::atomic<bool> called{false};
  Dm->StartConnecting([&] { called = true; }, &Window);
  // No event handling: the hand-over can never run, and the release must
  // neither hang nor leave the thread using freed connections.
  Dm.reset();
  fmDM = nullptr;
  EXPECT_FALSE(called.load());
  QCoreApplication::processEvents();
  EXPECT_FALSE(Window.Types().contains(WM_DB_CONNECT_FAILED));
}

// The program ends while the after-connect step waits for a table another
// program keeps locked: releasing the module must not wait for the lock.
TEST_F(TConnectingThreadTest, ReleasingTheModuleInterruptsTheCallbackWaitingOnALockedTable) {
  WriteErpSettings();
  TTableLock lock("vlk_work", "db_dict");
  std::atomic<bool> returned{false};
  Dm->StartConnecting(
      [&] {
        auto q = Dm->NewAppQuery();
        q->SetSQL("select count(*) from db_dict");
        q->Open();
        returned = true;
      },
      &Window);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return Observer.Count(
               "select count(*) from information_schema.processlist where "
               "info like 'select count(*) from db_dict%' and state like '%lock%'") > 0;
  }));
  Dm.reset();
  fmDM = nullptr;
  EXPECT_FALSE(lock.ReleasedByWatchdog()) << "the release waited for the lock";
  EXPECT_FALSE(returned.load());
  QStringList errors = ErrorLines();
  ASSERT_EQ(errors.size(), 1) << RunLog->Text().toStdString();
  EXPECT_TRUE(errors[0].startsWith("数据库连接后调用回调函数失败：数据库操作已取消: "))
      << errors[0].toStdString();
}

// Both threads at work: the callback loads on the connections before the
// main thread has them, then the main thread runs look-ups and keep-alive
// ticks on them, and both reach a shared cache that must be created once.
// Run under ThreadSanitizer (QINGHE_TSAN) this is the proof that no client
// handle, query or transaction is used by the two threads without the
// hand-over between them.
TEST_F(TConnectingThreadTest, CallbackAndMainThreadWorkAtTheSameTime) {
  WriteErpSettings();
  Observer.Exec(
      "insert into newcrm.ct_machine(number, type) values('101', 'WF288'), "
      "('102', 'MN312')");
  TCreateOnce<QStringList> registry;
  std::atomic<int> creations{0};
  auto loadRegistry = [&] {
    return registry.Get([&] {
      ++creations;
      auto q = Dm->NewErpQuery();
      q->SetSQL("select concat('BF', number) as machine_num, type from ct_machine");
      q->Open();
      auto list = std::make_unique<QStringList>();
      for (; !q->Eof(); q->Next()) *list << q->FieldByName("machine_num").AsString();
      return list;
    });
  };
  std::atomic<bool> callbackDone{false};
  std::atomic<int> callbackQueries{0};
  QStringList seenByWorker;
  Dm->StartConnecting(
      [&] {
        seenByWorker = loadRegistry();
        for (int i = 0; i < 100; ++i) {
          auto q = i % 2 ? Dm->NewAppQuery() : Dm->NewErpQuery();
          q->SetSQL("select :N + 1");
          q->ParamByName("N").SetAsInteger(i);
          q->Open();
          if (q->Fields(0).AsInteger() == i + 1) ++callbackQueries;
        }
        callbackDone = true;
      },
      &Window);
  TTestClock clock(1700000000);
  int mainQueries = 0;
  QStringList seenByMain;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    if (Window.Types() == GConnected) {
      if (seenByMain.isEmpty()) seenByMain = loadRegistry();
      auto q = (mainQueries % 2) ? Dm->NewAppQuery() : Dm->NewErpQuery();
      q->SetSQL("select count(*) from information_schema.processlist");
      q->Open();
      ++mainQueries;
      clock.Advance(61);
      Dm->tmKeepConnectionTimer();
    }
    return callbackDone.load() && !Dm->ConnectingThreadRunning();
  }));
  EXPECT_EQ(callbackQueries.load(), 100);
  EXPECT_GT(mainQueries, 0);
  EXPECT_EQ(creations.load(), 1);
  EXPECT_EQ(seenByWorker, QStringList({"BF101", "BF102"}));
  EXPECT_EQ(seenByMain, seenByWorker);
  EXPECT_TRUE(ErrorLines().isEmpty()) << RunLog->Text().toStdString();
}

}  // namespace
