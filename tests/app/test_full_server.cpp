// A server whose connection limit is full ("Too many connections", 1040;
// max_user_connections, 1203, or an account's own, 1226): more desks than it
// takes, then a
// desk leaves. Refused desks wait without a box and without holding a
// connection, say so in the status line and the red note with the address
// of the server that refused, and one of them gets in within one retry
// interval of the slot freeing. On a private server of this test program's
// own: its limits change under the other tests' feet otherwise.
#include "app/controls.h"
#include "db/data_module.h"
#include "db/nwk_detector.h"
#include "db/server_errors.h"
#include "db/sql_connection.h"
#include "services/clock.h"
#include "services/site_settings.h"
#include "tests/app/online_window_fixture.h"
#include "tests/app/window_driver.h"
#include "tests/support/test_db.h"
#include "tests/support/test_paths.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace {

const QString kServerDir = QStringLiteral(QINGHE_BINARY_DIR "/testdb-full");

bool ServerScript(const QString& command) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(QStringLiteral(QINGHE_SOURCE_DIR "/scripts/testdb.sh"), {command, kServerDir});
  return p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class TOwnServer : public ::testing::Environment {
 public:
  void SetUp() override {
    // Started without it, the server could not take a user limit later.
    qputenv("QINGHE_TESTDB_SERVER_OPTIONS", "--max-user-connections=10000");
    ASSERT_TRUE(ServerScript("start")) << "the test's own server did not start";
    qputenv("QINGHE_TEST_DB_DIR", kServerDir.toUtf8());
  }
  void TearDown() override { ServerScript("stop"); }
};
const auto* GOwnServer = ::testing::AddGlobalTestEnvironment(new TOwnServer);

// A login of its own for the desks of the data-module tests, without the
// administrator's right to the server's one spare connection; the same
// password as vlkadm.
const char* const kDeskUser = "desk";

// Connections held open by "other desks" until the server refuses one; Free
// gives some back.
class TFiller {
 public:
  ~TFiller() { Free(int(FHandles.size())); }
  // Connects as user until the server refuses; returns the refusal's number
  // (1040 or 1203), or 0 when it never came within limit connections.
  unsigned FillAs(const QString& user, int limit = 500) {
    const TTestServer& s = TestServer();
    InitMySqlClientLibrary();
    const QByteArray host = s.Host.toUtf8(), login = user.toUtf8(),
                     pw = (user == "root" ? s.RootPassword : s.VlkadmPassword).toUtf8();
    for (int i = 0; i < limit; ++i) {
      MYSQL* h = mysql_init(nullptr);
      unsigned protocol = MYSQL_PROTOCOL_TCP;
      mysql_options(h, MYSQL_OPT_PROTOCOL, &protocol);
      if (mysql_real_connect(h, host.constData(), login.constData(), pw.constData(), nullptr,
                             s.Port, nullptr, 0)) {
        FHandles.push_back(h);
        continue;
      }
      const unsigned code = mysql_errno(h);
      mysql_close(h);
      return code;
    }
    return 0;
  }
  // Exactly n connections as user (all must get in).
  void Open(const QString& user, int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(FillAs(user, 1), 0u) << "connection " << i;
  }
  void Free(int n) {
    for (int i = 0; i < n && !FHandles.empty(); ++i) {
      mysql_close(FHandles.back());
      FHandles.pop_back();
    }
  }

 private:
  std::vector<MYSQL*> FHandles;
};

// The server's limits as they were, whatever a test did to them.
class TLimits {
 public:
  TLimits() { Reset(); }
  ~TLimits() { Reset(); }
  static void Reset() {
    TTestDbConnection admin("");
    admin.Exec("SET GLOBAL max_connections=200");
    admin.Exec("SET GLOBAL max_user_connections=10000");
    admin.Exec(QStringLiteral("ALTER USER IF EXISTS '%1'@'127.0.0.1' WITH MAX_USER_CONNECTIONS 0")
                   .arg(QLatin1String(kDeskUser)));
  }
};

// ---- Desks as data modules: more of them than the server takes ----

// One desk's data module and the notices its connecting thread posts.
class TDesk : public QObject {
 public:
  explicit TDesk(std::chrono::milliseconds pause) {
    Dm = std::make_unique<TfmDM>();
    PointAtTestServer(Dm->AppDB, "vlk_work", kDeskUser);
    TConnectOptions options;
    options.Retry = true;
    options.RetryPauses = {pause};
    Dm->StartConnecting(nullptr, this, std::move(options));
  }
  ~TDesk() override { Dm.reset(); }
  bool event(QEvent* e) override {
    const int type = int(e->type());
    if (type < WM_DB_CONNECTING || type > WM_DB_DETECT_FAILED) return QObject::event(e);
    TConnectNotice notice = Dm->TakeConnectNotice();
    if (type == WM_DB_CONNECT_FAILED) {
      // What the desk holds when it hears of its failure: nothing.
      HeldWhenFailed = HeldWhenFailed || Dm->AppDB.Connected() || Dm->ErpDB.Connected();
      Failures.push_back(notice);
    }
    if (type == WM_DB_CONNECTED) Connected = true;
    return true;
  }

  std::unique_ptr<TfmDM> Dm;
  std::deque<TConnectNotice> Failures;
  bool Connected = false;
  bool HeldWhenFailed = false;
};

// Which limit is full.
enum class TLimit {
  Server,   // max_connections: 1040
  AnyUser,  // the global max_user_connections: 1203
  Account,  // the desk account's own MAX_USER_CONNECTIONS: 1226
};

struct TLimitCase {
  const char* Name;
  TLimit Limit;
  bool OddSlot;  // one connection spare: a refused desk gets AppDB, not ErpDB
};

void PrintTo(const TLimitCase& c, std::ostream* os) { *os << c.Name; }

class TFullServerDesksTest : public TDbTest, public ::testing::WithParamInterface<TLimitCase> {
 protected:
  void SetUp() override {
    TDbTest::SetUp();
    UseTestSiteSettings();
    TTestDbConnection admin("");
    admin.Exec(QStringLiteral("CREATE USER IF NOT EXISTS '%1'@'127.0.0.1' IDENTIFIED BY '%2'")
                   .arg(QLatin1String(kDeskUser), TestServer().VlkadmPassword));
    for (const char* db : {"vlk_work", "newcrm", "vlk_wh_info"})
      admin.Exec(QStringLiteral("GRANT ALL ON `%1`.* TO '%2'@'127.0.0.1'")
                     .arg(QLatin1String(db), QLatin1String(kDeskUser)));
    WriteErpSettings();
    TTestDbConnection work("vlk_work");
    work.Exec(QStringLiteral("UPDATE global_cfg SET SVal='%1' WHERE SKey='ERPDB.USER'")
                  .arg(QLatin1String(kDeskUser)));
  }
  int64_t DeskConnections() {
    TTestDbConnection admin("");
    return admin.Count(QStringLiteral("select count(*) from information_schema.processlist "
                                      "where user='%1'")
                           .arg(QLatin1String(kDeskUser)));
  }

  TLimits Limits;
};

TEST_P(TFullServerDesksTest, ARefusedDeskHoldsNothingAndGetsInWithinOneRetryIntervalOfASlotFreeing) {
  const TLimitCase& c = GetParam();
  constexpr auto kPause = std::chrono::milliseconds(1500);
  // Room for two desks of two connections (and one spare connection).
  const int room = 4 + (c.OddSlot ? 1 : 0);
  TFiller others;
  {
    TTestDbConnection admin("");
    if (c.Limit == TLimit::AnyUser) {
      admin.Exec(QStringLiteral("SET GLOBAL max_user_connections=%1").arg(room));
    } else if (c.Limit == TLimit::Account) {
      admin.Exec(QStringLiteral("ALTER USER '%1'@'127.0.0.1' WITH MAX_USER_CONNECTIONS %2")
                     .arg(QLatin1String(kDeskUser))
                     .arg(room));
    } else {
      // The server takes no fewer than 10: connections of another user
      // make up the difference. This connection goes; the server keeps the
      // others it has.
      const int64_t present =
          admin.Count("select count(*) from information_schema.processlist where "
                      "command<>'Daemon'") - 1;
      const int64_t limit = std::max<int64_t>(10, present + room);
      admin.Exec(QStringLiteral("SET GLOBAL max_connections=%1").arg(limit));
      others.Open("vlkadm", int(limit - present - room));
    }
  }
  std::vector<std::unique_ptr<TDesk>> fitting;
  for (int i = 0; i < 2; ++i) fitting.push_back(std::make_unique<TDesk>(kPause));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fitting[0]->Connected && fitting[1]->Connected; },
                              20000));
  TDesk late(kPause);
  ASSERT_TRUE(QTest::qWaitFor([&] { return late.Failures.size() >= 3; }, 20000));
  EXPECT_FALSE(late.Connected);
  EXPECT_FALSE(late.HeldWhenFailed) << "a refused desk gives back what it had";
  EXPECT_LE(DeskConnections(), room);
  const TConnectNotice& failed = late.Failures.back();
  EXPECT_TRUE(failed.ServerFull) << failed.Reason.toStdString();
  EXPECT_GT(failed.RetrySeconds, 0);
  EXPECT_LE(failed.RetrySeconds, 2);
  const QString address = QStringLiteral("127.0.0.1:%1").arg(TestServer().Port);
  EXPECT_EQ(failed.FailedAddress, address);
  EXPECT_TRUE(failed.Reason.startsWith(
      (c.Limit == TLimit::Server ? QStringLiteral("数据库服务器的连接数已满: ")
                                 : QStringLiteral("数据库服务器给这个用户的连接数已满: ")) +
      address + "（"))
      << failed.Reason.toStdString();
  EXPECT_TRUE(failed.Reason.endsWith("），请告诉管理员")) << failed.Reason.toStdString();

  // A desk leaves.
  fitting.erase(fitting.begin());
  QElapsedTimer freed;
  freed.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return late.Connected; }, 20000));
  // One retry interval (the pause, at most 1.5 s), and the server's time to
  // see the leaving desk's connections go and to let the new ones in.
  EXPECT_LE(freed.elapsed(), 1500 + 2000);
  EXPECT_TRUE(late.Dm->AppDB.Connected());
  EXPECT_TRUE(late.Dm->ErpDB.Connected());
}

const TLimitCase GLimitCases[] = {
    {"max_connections", TLimit::Server, false},
    {"max_connections_one_spare", TLimit::Server, true},
    {"max_user_connections", TLimit::AnyUser, false},
    {"max_user_connections_one_spare", TLimit::AnyUser, true},
    {"account_max_user_connections", TLimit::Account, false},
    {"account_max_user_connections_one_spare", TLimit::Account, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, TFullServerDesksTest, ::testing::ValuesIn(GLimitCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- The real window on a full server ----

class TFullServerWindowTest : public TOnlineWindowTest {
 protected:
  void SetUp() override {
    TOnlineWindowTest::SetUp();
    qputenv("QINGHE_SITE_CONFIG",
            WriteChangedSite(TestTempDir() + "/site-full.ini", {0, QString(), 3, 2, 2}).toUtf8());
    ReloadSiteSettings();
  }
  void TearDown() override {
    if (FClockSet) TClock::Set(nullptr);
    Filler.reset();
    TOnlineWindowTest::TearDown();
  }
  QString Address() const { return QString("127.0.0.1:%1").arg(TestServer().Port); }
  // Every connection the server has taken, the administrator's spare one too.
  void FillServer() {
    Filler = std::make_unique<TFiller>();
    ASSERT_EQ(Filler->FillAs("root"), 1040u);
  }
  QString Note() const {
    return W->lbTechCardPrompt->isVisibleTo(W) ? W->lbTechCardPrompt->text() : QString();
  }
  // The program's clock from now on runs the returned seconds ahead of the
  // system's (0 at first), until the test ends; the keep-alive's ticks are
  // timed by it.
  std::atomic<qint64>& ClockAhead() {
    TClock::Set([this] { return QDateTime::currentDateTime().addSecs(FAhead.load()); });
    FClockSet = true;
    return FAhead;
  }
  // Room for 20 connections, and every connection of the server (the desk's
  // too) dropped: an outage the keep-alive meets at its next tick.
  void DropEveryConnection() {
    TTestDbConnection admin("");
    admin.Exec("SET GLOBAL max_connections=20");
    for (const QStringList& row :
         admin.Rows("select id from information_schema.processlist where id<>connection_id() "
                    "and command<>'Daemon'"))
      admin.Exec("KILL " + row[0]);
  }

  TLimits Limits;
  std::atomic<qint64> FAhead{0};
  bool FClockSet = false;
  std::unique_ptr<TFiller> Filler;
};

TEST_F(TFullServerWindowTest, FullAtStartNoBoxStatusAndNoteThenInWithinOneRetryInterval) {
  {
    TTestDbConnection admin("");
    admin.Exec("SET GLOBAL max_connections=20");
  }
  FillServer();
  Create();
  W->show();
  const QString full = "数据库服务器的连接数已满: " + Address() + "（";
  ASSERT_TRUE(QTest::qWaitFor([&] { return W->StatusText().startsWith(full); }, 20000))
      << W->StatusText().toStdString();
  // The directory refused: the status line says where and when the next try
  // comes, the red note says it too, and nothing holds the window.
  const QRegularExpression retry("，请告诉管理员，(\\d+) 秒后重试$");
  const QRegularExpressionMatch m = retry.match(W->StatusText());
  ASSERT_TRUE(m.hasMatch()) << W->StatusText().toStdString();
  EXPECT_TRUE(Note().startsWith(full)) << Note().toStdString();
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join('\n').toStdString();
  EXPECT_FALSE(fmNwkDetector->isVisible());

  // A desk's worth of connections frees up (and the administrator's spare
  // one that the fillers took): in within the pause announced.
  QTest::qWait(200);
  const int pause = retry.match(W->StatusText()).captured(1).toInt();
  Filler->Free(3);
  QElapsedTimer freed;
  freed.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return W->AppDbConnected(); }, 70000))
      << W->StatusText().toStdString();
  EXPECT_LE(freed.elapsed(), pause * 1000 + 2000) << "announced " << pause << " s";
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join('\n').toStdString();
  EXPECT_FALSE(Note().contains("连接数已满")) << Note().toStdString();
  EXPECT_TRUE(W->StatusText().startsWith("连接数据库成功: " + Address()))
      << W->StatusText().toStdString();
}

// Connected, the server's connections dropped, and then every slot taken:
// the keep-alive and a look-up meet the full server and show it as an
// outage, with no box; once there is room the keep-alive brings the desk
// back and the note goes.
TEST_F(TFullServerWindowTest, FullAfterAnOutageKeepAliveAndLookUpShowNoBox) {
  ShowAndConnect();
  fmDM->tmKeepConnection.stop();
  std::atomic<qint64>& ahead = ClockAhead();
  DropEveryConnection();
  FillServer();
  ahead += 61;
  fmDM->KeepConnectionTick();
  const QString full = "数据库服务器的连接数已满: " + Address() + "（";
  EXPECT_TRUE(W->StatusText().startsWith(full)) << W->StatusText().toStdString();
  EXPECT_TRUE(Note().startsWith(full)) << Note().toStdString();
  TypeAndEnter(W->leBFMachineNum, "12");
  EXPECT_TRUE(Note().startsWith(full)) << Note().toStdString();
  EXPECT_TRUE(W->StatusText().startsWith(full)) << W->StatusText().toStdString();
  ahead += 61;
  fmDM->KeepConnectionTick();
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join('\n').toStdString();

  Filler->Free(3);
  ahead += 61;
  fmDM->KeepConnectionTick();
  EXPECT_EQ(W->StatusText(), "数据库已重新连接: " + Address());
  EXPECT_FALSE(Note().contains("连接数已满")) << Note().toStdString();
  W->leCyNo->clear();
  TypeAndEnter(W->leBFMachineNum, "12");
  EXPECT_EQ(W->leCyNo->text(), "K1234");
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join('\n').toStdString();
}

// After an outage the application server takes the desk again (the
// administrator's spare slot) but the ERP server refuses it as full: the
// desk closes its application connection again rather than hold a slot it
// cannot use, says so like any outage, and has both back at the tick after
// there is room.
TEST_F(TFullServerWindowTest, AfterAnOutageADeskRefusedByTheErpGivesBackItsOtherConnection) {
  ShowAndConnect();
  fmDM->tmKeepConnection.stop();
  std::atomic<qint64>& ahead = ClockAhead();
  DropEveryConnection();
  // Every ordinary slot taken: only root's spare one is left.
  Filler = std::make_unique<TFiller>();
  ASSERT_EQ(Filler->FillAs("vlkadm"), 1040u);
  ahead += 61;
  fmDM->KeepConnectionTick();
  const QString full = "数据库服务器的连接数已满: " + Address() + "（";
  EXPECT_TRUE(W->StatusText().startsWith(full)) << W->StatusText().toStdString();
  EXPECT_TRUE(Note().startsWith(full)) << Note().toStdString();
  EXPECT_FALSE(fmDM->AppDB.Connected()) << "the application connection is given back";
  EXPECT_FALSE(fmDM->ErpDB.Connected());
  {
    TTestDbConnection admin("");
    EXPECT_EQ(admin.Count("select count(*) from information_schema.processlist where "
                          "user='root' and id<>connection_id()"),
              0);
  }
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join('\n').toStdString();

  Filler->Free(2);
  ahead += 61;
  fmDM->KeepConnectionTick();
  EXPECT_TRUE(fmDM->AppDB.Connected());
  EXPECT_TRUE(fmDM->ErpDB.Connected());
  EXPECT_EQ(W->StatusText(), "数据库已重新连接: " + Address());
  EXPECT_FALSE(Note().contains("连接数已满")) << Note().toStdString();
  W->leCyNo->clear();
  TypeAndEnter(W->leBFMachineNum, "12");
  EXPECT_EQ(W->leCyNo->text(), "K1234");
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join('\n').toStdString();
}

}  // namespace
