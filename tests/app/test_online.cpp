// The window against the test server, connected the way it connects at
// start: detection through the directory, the background connect, the
// update step, then the look-ups an operator triggers.
#include "app/controls.h"
#include "app/main_window.h"
#include "app/program.h"
#include "db/data_module.h"
#include "production/production_caches.h"
#include "services/run_log.h"
#include "services/site_settings.h"
#include "tests/app/online_window_fixture.h"
#include "tests/app/window_driver.h"
#include "tests/support/server_faults.h"
#include "tests/support/test_db.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_ui.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace {
const char* kFoundPrompt =
    "以下自动填写的内容是从机台当前状态获取的，和日期无关。\r\n"
    "请务必仔细检查产品信息是否正确。如果错误，请手工改正。";

QStringList Items(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items.append(box->itemText(i));
  return items;
}

// The window of the program's own start-up, connected to the shared test
// server.
class OnlineWindowTest : public TOnlineWindowTest {};
}  // namespace

TEST_F(OnlineWindowTest, ConnectsAndFillsThePickLists) {
  ShowAndConnect();
  EXPECT_EQ(W->StatusText(), QString("连接数据库成功: 127.0.0.1:%1").arg(TestServer().Port));
  EXPECT_EQ(Items(W->cbxNylonClass), QStringList({"半光", "大有光"}));
  EXPECT_EQ(Items(W->cbxNylonGloss), QStringList({"有光", "无光"}));
  EXPECT_EQ(Items(W->cbxRewindSrcWorkroom),
            QStringList({"总部.包覆一部.一车间", "总部.包覆一部.二车间"}))
      << "distinct workshops of covering machines, in display order";
  EXPECT_EQ(W->cbxRewindSrcWorkroom->currentIndex(), -1);
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join("; ").toStdString();
}

TEST_F(OnlineWindowTest, MachineNumberFillsTheWholePage) {
  ShowAndConnect();
  TypeAndEnter(W->leBFMachineNum, "12");
  EXPECT_TRUE(W->rbSpindles288->isChecked());
  EXPECT_EQ(W->SpindleCount(), 288);
  EXPECT_EQ(W->seStartJ->value(), 1);
  EXPECT_EQ(W->seEndJ->value(), 9);
  for (QCheckBox* c : {W->chbSideL, W->chbSideR, W->chbLayerUpper, W->chbLayerLower})
    EXPECT_TRUE(c->isChecked()) << c->objectName().toStdString();
  EXPECT_EQ(W->rgbDirs->ItemIndex(), 0) << "the ERP codes differ: 上S下Z";
  EXPECT_EQ(W->leCyNo->text(), "K1234");
  EXPECT_TRUE(W->chbIncludeNylonFibers->isChecked()) << "a K batch prints its filament count";
  EXPECT_EQ(W->leCySpec->text(), "20D/70D");
  EXPECT_EQ(W->cbxNylonClass->currentText(), "半光");
  EXPECT_EQ(W->cbxNylonGloss->currentText(), "有光");
  EXPECT_EQ(W->lbTechCardPrompt->text(), QString::fromUtf8(kFoundPrompt));
  EXPECT_EQ(ListEntries().size(), 288);
  EXPECT_EQ(ListEntries().value(0), "12L01S1");
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join("; ").toStdString();
}

TEST_F(OnlineWindowTest, TwistFromTheErpCodesAndTheCard) {
  TTestDbConnection erp("newcrm");
  erp.Exec("UPDATE ct_machine SET up_nian = 2, down_nian = 2 WHERE number = '12'");
  ShowAndConnect();
  TypeAndEnter(W->leBFMachineNum, "12");
  EXPECT_EQ(W->rgbDirs->ItemIndex(), 2) << "equal codes 2: 单Z";
  TypeAndEnter(W->leBFMachineNum, "13");
  EXPECT_EQ(W->rgbDirs->ItemIndex(), 3) << "a double-covered card: 双包(无捻) whatever the codes";
  EXPECT_EQ(W->lbTechCardPrompt->text(), QString::fromUtf8(kFoundPrompt)) << FUi.Errors.join("; ").toStdString();
  EXPECT_TRUE(W->rbSpindles312->isChecked());
  EXPECT_EQ(W->seEndJ->value(), 13);
  EXPECT_EQ(ListEntries().size(), 312);
}

TEST_F(OnlineWindowTest, EqualCodesOutsideTheTwistEntriesChooseNone) {
  TTestDbConnection erp("newcrm");
  erp.Exec("UPDATE ct_machine SET up_nian = 7, down_nian = 7 WHERE number = '12'");
  ShowAndConnect();
  TypeAndEnter(W->leBFMachineNum, "12");
  EXPECT_EQ(W->rgbDirs->ItemIndex(), -1);
  EXPECT_EQ(W->leCySpec->text(), "20D/70D") << "the fill goes on after the twist";
}

TEST_F(OnlineWindowTest, MachineWithoutCardSampleAndWrongNumber) {
  ShowAndConnect();
  TypeAndEnter(W->leBFMachineNum, "14");
  EXPECT_EQ(W->lbTechCardPrompt->text(), "没找到工艺单，以下内容无法自动填写");
  EXPECT_TRUE(W->rbSpindles256->isChecked());
  EXPECT_EQ(W->leCyNo->text(), "");

  TypeAndEnter(W->leBFMachineNum, "打样3");
  EXPECT_TRUE(W->rbSamples->isChecked());
  EXPECT_EQ(W->seStartJ->value(), 1);
  EXPECT_EQ(W->seEndJ->value(), 1);
  EXPECT_EQ(ListEntries().size(), 32);
  EXPECT_EQ(W->lbTechCardPrompt->text(), "生产系统没有打样信息，以下内容无法自动填写");

  TypeAndEnter(W->leBFMachineNum, "99");
  EXPECT_EQ(W->lbTechCardPrompt->text(), "机台号似乎填错了，没找到机台信息");
  EXPECT_EQ(W->SpindleCount(), 256);
}

TEST_F(OnlineWindowTest, MachineAddedFromTheErpIsFound) {
  TTestDbConnection erp("newcrm");
  erp.Exec("INSERT INTO ct_machine (number, type, technology, up_nian, down_nian) VALUES "
           "('305', 'WF312', 57, 1, 2)");
  ShowAndConnect();
  TypeAndEnter(W->leBFMachineNum, "305");
  EXPECT_TRUE(W->rbSpindles312->isChecked());
  EXPECT_EQ(W->leCyNo->text(), "K1234");
  TTestDbConnection work("vlk_work");
  EXPECT_EQ(work.Scalar("SELECT machine_position FROM machines WHERE machine_num = 'BF305'"),
            "三车间");
}

TEST_F(OnlineWindowTest, BatchNumberSetsSpecAndTwistOnBothPages) {
  ShowAndConnect();
  // Page 0: a card with both sides gives 上S下Z.
  TypeAndEnter(W->leCyNo, "T4004");
  EXPECT_EQ(W->leCySpec->text(), "15D/40D");
  EXPECT_EQ(W->rgbDirs->ItemIndex(), 0);
  // Page 1 with 上S下Z still chosen: a single-twist card gives its own side.
  W->pcLabelType->setCurrentIndex(1);
  TypeAndEnter(W->leCyNo, "K3002");
  EXPECT_EQ(W->rgbDirs->ItemIndex(), 2) << "Z side only: 单Z";
  // A card with both sides never brings 上S下Z to page 1; 双包 is cleared too.
  W->rgbDirs->SetItemIndex(3);
  TypeAndEnter(W->leCyNo, "T4004");
  EXPECT_EQ(W->rgbDirs->ItemIndex(), -1);
  W->rgbDirs->SetItemIndex(1);
  TypeAndEnter(W->leCyNo, "T4004");
  EXPECT_EQ(W->rgbDirs->ItemIndex(), 1) << "any other choice stays";
  // An unknown batch changes nothing and says nothing.
  TypeAndEnter(W->leCyNo, "NOPE");
  EXPECT_EQ(W->leCySpec->text(), "15D/40D");
  EXPECT_TRUE(FUi.Errors.isEmpty());
}

TEST_F(OnlineWindowTest, EarlyMachineNumberIsLookedUpWhenConnected) {
  ShowAndConnect("12");
  EXPECT_EQ(W->leCyNo->text(), "K1234");
  EXPECT_TRUE(W->rbSpindles288->isChecked());
  EXPECT_EQ(W->lbTechCardPrompt->text(), QString::fromUtf8(kFoundPrompt));
}

TEST_F(OnlineWindowTest, DatabaseErrorReachesTheErrorBoxAndKeepsTheEntries) {
  ShowAndConnect();
  W->leCyNo->setText("KEEP");
  for (QCheckBox* c : {W->chbSideL, W->chbSideR, W->chbLayerUpper, W->chbLayerLower})
    c->setChecked(true);
  TTestDbConnection erp("newcrm");
  erp.Exec("DROP TABLE ct_machine");
  TypeAndEnter(W->leBFMachineNum, "12");
  ASSERT_EQ(FUi.Errors.size(), 1);
  EXPECT_TRUE(FUi.Errors[0].contains("ct_machine")) << FUi.Errors[0].toStdString();
  EXPECT_EQ(W->leCyNo->text(), "KEEP");
  EXPECT_TRUE(W->rbSpindles288->isChecked()) << "what was filled before the error stays";
  EXPECT_EQ(ListEntries().size(), 288) << "the list is rebuilt all the same";
}

namespace {
// A site file like the test server's, but the known server's local address
// (where AppDB connects) replaced.
QString SiteWithAppServerAt(const QString& local, int connectTimeout = 3) {
  QFile in(TestServer().SiteFile);
  in.open(QIODevice::ReadOnly);
  QString text = QString::fromUtf8(in.readAll());
  text.replace(QRegularExpression("known1_local=[^\n]*"), "known1_local=" + local);
  text.replace(QRegularExpression("connect_timeout=[^\n]*"),
               QString("connect_timeout=%1").arg(connectTimeout));
  const QString name = TestTempDir() + "/site-app-elsewhere.ini";
  QFile out(name);
  out.open(QIODevice::WriteOnly);
  out.write(text.toUtf8());
  return name;
}

class ConnectFailureTest : public OnlineWindowTest {
 protected:
  void PointAppDbAt(const QString& local, int connectTimeout = 3) {
    qputenv("QINGHE_SITE_CONFIG", SiteWithAppServerAt(local, connectTimeout).toUtf8());
    ReloadSiteSettings();
  }
};
}  // namespace

TEST_F(ConnectFailureTest, UnreachableApplicationServerLeavesTheWindowOffline) {
  PointAppDbAt("127.0.0.1:1");
  Create();
  W->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return W->ConnectAttemptDone(); }, 20000));
  EXPECT_FALSE(W->AppDbConnected());
  EXPECT_EQ(W->StatusText(), "连接数据库失败: 127.0.0.1:1");
  EXPECT_TRUE(FUi.Errors.isEmpty()) << "the failure goes to the run log, not to a box";
  // Offline the page still works by hand.
  TypeAndEnter(W->leBFMachineNum, "12");
  EXPECT_EQ(W->lbTechCardPrompt->text(), "机台号似乎填错了，没找到机台信息");
}

TEST_F(ConnectFailureTest, ClosingWhileConnectingHidesUntilTheResultEndsTheProgram) {
  TSilentServer silent;
  PointAppDbAt(QString("127.0.0.1:%1").arg(silent.Port()));
  Create();
  W->show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return W->StatusText().startsWith(QStringLiteral("正在连接数据库: ")); }, 10000));
  EXPECT_EQ(W->StatusText(), QString("正在连接数据库: 127.0.0.1:%1").arg(silent.Port()));
  EXPECT_FALSE(W->close()) << "the window only hides while the attempt runs";
  EXPECT_TRUE(W->isHidden());
  bool quitAsked = false;
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quitAsked = true; });
  QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(2); });  // a safety net only
  EXPECT_EQ(QCoreApplication::exec(), 0) << "the result of the attempt ends the program";
  EXPECT_TRUE(quitAsked);
  EXPECT_TRUE(W->ConnectAttemptDone());
}

// The same close while the server takes the connection and never answers,
// with the five minutes of connect timeout a site may have: the close ends
// the attempt instead of waiting for it, and the result then ends the
// program as always.
TEST_F(ConnectFailureTest, ClosingWhileTheConnectHangsEndsTheAttemptAtOnce) {
  TSilentServer silent;
  PointAppDbAt(QString("127.0.0.1:%1").arg(silent.Port()), 300);
  Create();
  W->show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return W->StatusText().startsWith(QStringLiteral("正在连接数据库: ")); }, 10000));
  EXPECT_FALSE(W->close());
  EXPECT_TRUE(W->isHidden());
  QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(2); });  // a safety net only
  EXPECT_EQ(QCoreApplication::exec(), 0) << "the result of the attempt ends the program";
  EXPECT_FALSE(silent.DroppedByWatchdog()) << "the attempt ran until the server gave up";
  EXPECT_TRUE(RunLogText().contains("数据库[AppDB]连接失败：数据库操作已取消: 127.0.0.1:"))
      << RunLogText().toStdString();
}

TEST_F(ConnectFailureTest, FailedDetectionShowsItsErrorAndClosingEndsAtOnce) {
  qputenv("QINGHE_SITE_CONFIG", (TestTempDir() + "/no-such-site.ini").toUtf8());
  ReloadSiteSettings();
  Create();
  W->show();
  QApplication::processEvents();
  ASSERT_EQ(FUi.Errors.size(), 1);
  EXPECT_FALSE(W->ConnectAttemptDone());
  EXPECT_TRUE(W->close()) << "no attempt runs: the window closes";
}

TEST_F(ConnectFailureTest, NoLocalServerIsANetworkDetectionFailure) {
  TTestDbConnection work("vlk_wh_info");
  work.Exec("UPDATE wh_conn SET srv_addr = '198.51.100.7'");
  Create();
  W->show();
  QApplication::processEvents();
  EXPECT_EQ(FUi.Errors, QStringList({"检测网络失败"}));
}
