// The start never waits on the network: the server is found and the
// databases opened in the background, within the detection's own time limit,
// while the window is painted and works by hand. And an idle program leaves
// nothing locked on any of the factory's servers.
#include "app/controls.h"
#include "db/data_module.h"
#include "db/nwk_detector.h"
#include "services/clock.h"
#include "services/site_settings.h"
#include "tests/app/online_window_fixture.h"
#include "tests/app/window_driver.h"
#include "tests/support/server_faults.h"
#include "tests/support/test_db.h"
#include "tests/support/test_paths.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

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
  EXPECT_TRUE(W->StatusText().endsWith("，5 秒后重试")) << W->StatusText().toStdString();
  EXPECT_FALSE(W->AppDbConnected());
  EXPECT_TRUE(W->close()) << "closing during the retries ends the program";
}

const TRouteCase GRouteCases[] = {
    {"dropped_route", true, "数据库服务器没有响应: 127.0.0.1:%1（"},
    {"refused_route", false, "无法连接数据库: 127.0.0.1:%1（"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TStartUpTest, ::testing::ValuesIn(GRouteCases),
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
