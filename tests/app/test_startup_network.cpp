// The start never waits on the network: the server is found and the
// databases opened in the background, within the detection's own time limit,
// while the window is painted and works by hand, whatever the network or its
// name servers do. And an idle program leaves nothing locked on any of the
// factory's servers.
#include "app/controls.h"
#include "db/data_module.h"
#include "db/nwk_detector.h"
#include "services/clock.h"
#include "services/site_settings.h"
#include "tests/app/online_window_fixture.h"
#include "tests/app/window_driver.h"
#include "tests/support/server_faults.h"
#include "tests/support/test_db.h"
#include "tests/support/test_names.h"
#include "tests/support/test_paths.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The server's site file with the directory at another port, a connect
// timeout long enough to tell a hang from the detection's limit, and that
// limit.
QString SiteWithDirectoryAt(quint16 port, int detectTimeout) {
  return WriteChangedSite(TestTempDir() + QString("/site-directory-%1.ini").arg(port),
                          {port, {}, 30, 0, detectTimeout});
}

struct TRouteCase {
  const char* Name;
  bool Dropped;          // the directory takes the connection and never answers
  const char* BoxStart;  // %1: the directory's port
};

void PrintTo(const TRouteCase& c, std::ostream* os) { *os << c.Name; }

class TStartUpTest : public TOnlineWindowTest, public ::testing::WithParamInterface<TRouteCase> {};

TEST_P(TStartUpTest, TheWindowWorksByHandWhileTheNetworkIsDetected) {
  TSilentServer silent(60);
  const quint16 port = GetParam().Dropped ? silent.Port() : 1;
  qputenv("QINGHE_SITE_CONFIG", SiteWithDirectoryAt(port, 2).toUtf8());
  ReloadSiteSettings();
  Create();
  W->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return W->ShowCompleted(); }, 5000));
  if (GetParam().Dropped) {
    // The small window says what the start waits for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return silent.HasWaitingConnection() && fmNwkDetector->isVisible(); }, 5000));
    // The operator chooses and types a machine by hand meanwhile.
    QTest::mouseClick(W->rbSpindles256, Qt::LeftButton);
    for (QCheckBox* c : {W->chbSideL, W->chbSideR, W->chbLayerUpper, W->chbLayerLower})
      QTest::mouseClick(c, Qt::LeftButton);
    TypeAndEnter(W->leBFMachineNum, "12");
    TypeAndEnter(W->leCyNo, "K9");
    EXPECT_EQ(W->lbxSpindleNum->count(), 256);
    EXPECT_EQ(W->leCyNo->text(), "K9");
    EXPECT_TRUE(silent.HasWaitingConnection()) << "all of it while the detection still waits";
  }
  // Then the detection gives up within its own limit, not the connect
  // timeout, and says so as the start always has: a box with the reason.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FUi.Errors.isEmpty(); }, 10000));
  ASSERT_EQ(FUi.Errors.size(), 1);
  EXPECT_TRUE(FUi.Errors[0].startsWith(QString(GetParam().BoxStart).arg(port)))
      << FUi.Errors[0].toStdString();
  EXPECT_FALSE(fmNwkDetector->isVisible());
  EXPECT_TRUE(EndsWithFirstRetry(W->StatusText())) << W->StatusText().toStdString();
  EXPECT_FALSE(W->AppDbConnected());
  EXPECT_TRUE(W->close()) << "closing during the retries ends the program";
}

const TRouteCase GRouteCases[] = {
    {"dropped_route", true, "数据库服务器没有响应: 127.0.0.1:%1（"},
    {"refused_route", false, "无法连接数据库: 127.0.0.1:%1（"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TStartUpTest, ::testing::ValuesIn(GRouteCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The directory given by a name of the tests' own name server, which fails,
// never answers, answers late, or gives a first address that refuses. The
// window works by hand meanwhile, the detection ends within detect_timeout
// however the name server behaves, and a close ends the program within 2 s.
struct TNameCase {
  const char* Name;
  QString Host;
  int DetectTimeout;
  // What the first attempt ends with: the start of its box, or none when
  // it connects.
  const char* Why;
  bool CloseWhileWaiting;
};

void PrintTo(const TNameCase& c, std::ostream* os) { *os << c.Name; }

class TNameStartUpTest : public TOnlineWindowTest,
                         public ::testing::WithParamInterface<TNameCase> {};

TEST_P(TNameStartUpTest, TheDirectoryByNameNeverHoldsTheProgram) {
  if (!TestNames::Served()) GTEST_SKIP() << TestNames::NotServed();
  const TNameCase& c = GetParam();
  TSiteChanges changes;
  changes.DirectoryHost = c.Host;
  changes.ConnectTimeout = 30;  // what the client would spend on a failing name server
  changes.DetectTimeout = c.DetectTimeout;
  qputenv(
      "QINGHE_SITE_CONFIG",
      WriteChangedSite(TestTempDir() + QString("/site-name-%1.ini").arg(c.Name), changes).toUtf8());
  ReloadSiteSettings();
  Create();
  QElapsedTimer since;
  since.start();
  W->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return W->ShowCompleted(); }, 5000));
  // The operator works by hand while the name is looked up.
  TypeAndEnter(W->leCyNo, "K9");
  EXPECT_EQ(W->leCyNo->text(), "K9");
  if (c.CloseWhileWaiting) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return fmNwkDetector->isVisible(); }, 5000));
    QElapsedTimer closing;
    closing.start();
    W->close();
    EXPECT_FALSE(W->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([] { return !fmDM->ConnectingThreadRunning(); }, 60000));
    P.reset();
    std::printf("[ figure   ] %s: closed while detecting, the program ended after %lld ms\n",
                c.Name, qlonglong(closing.elapsed()));
    EXPECT_LE(closing.elapsed(), 2000);
    return;
  }
  if (!c.Why) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return W->ConnectAttemptDone(); }, 20000));
    EXPECT_TRUE(W->AppDbConnected()) << FUi.Errors.join('\n').toStdString();
    std::printf("[ figure   ] %s: connected after %lld ms\n", c.Name, qlonglong(since.elapsed()));
    return;
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FUi.Errors.isEmpty(); }, 60000));
  const qint64 detected = since.elapsed();
  std::printf("[ figure   ] %s: the detection gave up after %lld ms (detect_timeout %d s)\n",
              c.Name, qlonglong(detected), c.DetectTimeout);
  EXPECT_LE(detected, c.DetectTimeout * 1000 + 1000);
  ASSERT_EQ(FUi.Errors.size(), 1);
  EXPECT_EQ(
      FUi.Errors[0],
      QString("无法解析服务器名称: %1:%2（%3）").arg(c.Host).arg(TestServer().Port).arg(c.Why));
  EXPECT_TRUE(EndsWithFirstRetry(W->StatusText()))
      << "a network failure, tried again: " << W->StatusText().toStdString();
  QElapsedTimer closing;
  closing.start();
  EXPECT_TRUE(W->close());
  P.reset();
  EXPECT_LE(closing.elapsed(), 2000);
}

const TNameCase GNameCases[] = {
    {"server_failure", TestNames::ServFail, 2, "域名服务器没有应答", false},
    {"no_answer", TestNames::Silent, 2, "域名服务器没有应答", false},
    {"no_such_name", TestNames::NoSuch, 2, "名称不存在", false},
    {"answer_after_3_s_too_late", TestNames::Slow, 2, "域名服务器没有应答", false},
    {"answer_after_3_s", TestNames::Slow, 8, nullptr, false},
    {"first_address_refused", TestNames::Two, 8, nullptr, false},
    {"no_answer_closed_while_waiting", TestNames::Silent, 8, nullptr, true},
    {"answer_after_3_s_closed_while_waiting", TestNames::Slow, 8, nullptr, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, TNameStartUpTest, ::testing::ValuesIn(GNameCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An idle program, connected and past a look-up and a keep-alive tick, holds
// no transaction and no lock on any table of the three databases: their
// administrators can change every table while the desks run.
TEST_F(TOnlineWindowTest, AnIdleProgramLocksNoTable) {
  ShowAndConnect();
  TypeAndEnter(W->leBFMachineNum, "12");
  ASSERT_EQ(W->leCyNo->text(), "K1234");
  TypeAndEnter(W->leCyNo, "T2001");
  const QDateTime later = QDateTime::currentDateTime().addSecs(120);
  TClock::Set([later] { return later; });
  fmDM->KeepConnectionTick();
  TClock::Set(nullptr);
  ASSERT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join('\n').toStdString();

  TTestDbConnection admin{QString()};
  admin.Exec("SET SESSION lock_wait_timeout = 3");
  int altered = 0;
  for (const char* db : {"vlk_work", "vlk_wh_info", "newcrm"}) {
    const auto tables =
        admin.Rows(QString("SELECT table_name FROM information_schema.tables WHERE "
                           "table_type = 'BASE TABLE' AND table_schema = '%1'")
                       .arg(db));
    for (const QStringList& row : tables) {
      const QString table = QString("`%1`.`%2`").arg(db, row[0]);
      EXPECT_NO_THROW(admin.Exec("ALTER TABLE " + table + " COMMENT = 'changed while idle'"))
          << table.toStdString() << " is locked by the idle program";
      ++altered;
    }
  }
  EXPECT_GT(altered, 6);
}

}  // namespace
