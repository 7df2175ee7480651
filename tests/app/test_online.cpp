// The window against the test server, connected the way it connects at
// start: detection through the directory, the background connect, the
// update step, then the look-ups an operator triggers.
#include "app/controls.h"
#include "app/main_window.h"
#include "app/program.h"
#include "db/data_module.h"
#include "production/production_caches.h"
#include "services/app_identity.h"
#include "services/app_version.h"
#include "services/run_log.h"
#include "services/site_settings.h"
#include "update/platform/restart_script.h"
#include "update/refused_builds.h"
#include "update/update_package.h"
#include "tests/app/online_window_fixture.h"
#include "tests/app/window_driver.h"
#include "tests/support/server_faults.h"
#include "tests/support/test_db.h"
#include "tests/support/test_disk.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_ui.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace {
std::string S(const QString& s) { return s.toStdString(); }

const char* kFoundPrompt =
    "以下自动填写的内容是从机台当前状态获取的，和日期无关。\r\n"
    "请务必仔细检查产品信息是否正确。如果错误，请手工改正。";

QString ReadLog() {
  QFile f(AppConfigDir() + "running.log");
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The running executable's path without its extension: the update files
// (.zip, .newer-<pid>, .newer-<pid>.zip) lie beside it.
QString ExecutableBase() {
  return QCoreApplication::applicationDirPath() + '/' +
         QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// The update files beside the running executable.
QStringList UpdateFiles() {
  const QString name = QFileInfo(ExecutableBase()).fileName();
  return QDir(QCoreApplication::applicationDirPath())
      .entryList({name + ".zip", name + ".newer*", name + ".previous*"}, QDir::Files);
}

// The texts the status bar shows, every label of it.
QStringList StatusBarTexts(TfmMain* w) {
  QStringList texts;
  for (QLabel* l : w->statusBar()->findChildren<QLabel*>())
    if (!l->text().isEmpty()) texts << l->text();
  return texts;
}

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
  // The operators' line says what they can act on; that the directory's
  // connection was not verified is the administrators' business: the run log.
  EXPECT_EQ(W->StatusText(), QString("连接数据库成功: 127.0.0.1:%1").arg(TestServer().Port));
  EXPECT_TRUE(RunLogText().contains("目录服务器的连接未经证书验证")) << S(RunLogText());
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

// Enter is the operator's way to look again: the same number, unchanged or
// typed anew, is looked up at every Enter. Machine 14's card was missing and
// has been added to the ERP meanwhile.
TEST_F(OnlineWindowTest, EnterLooksTheSameNumberUpAgain) {
  const struct {
    const char* Name;
    std::function<void(TfmMain*)> Again;
  } cases[] = {
      {"enter_again", [](TfmMain* w) { QTest::keyClick(w->leBFMachineNum, Qt::Key_Return); }},
      {"retyped_and_enter", [](TfmMain* w) { TypeAndEnter(w->leBFMachineNum, "14"); }},
  };
  ShowAndConnect();
  TTestDbConnection erp("newcrm");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    erp.Exec("DELETE FROM ct_technology WHERE id = 404");
    TypeAndEnter(W->leBFMachineNum, "14");
    ASSERT_EQ(W->lbTechCardPrompt->text(), "没找到工艺单，以下内容无法自动填写");
    ASSERT_EQ(W->leCyNo->text(), "");
    erp.Exec("INSERT INTO ct_technology (id, number, spec, batch_num, updated_at, author, "
             "parameters_json) VALUES (404, 'GY-404', '50D/150D', 'K4040', 1, 'a', "
             "'{\"p302\":\"0\",\"p294\":\"1\",\"p303\":\"BG\",\"p304\":\"YG\"}')");
    c.Again(W);
    EXPECT_EQ(W->leCyNo->text(), "K4040");
    EXPECT_EQ(W->leCySpec->text(), "50D/150D");
    EXPECT_EQ(W->lbTechCardPrompt->text(), QString::fromUtf8(kFoundPrompt));
  }
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join("; ").toStdString();
}

// A card edited in the ERP since it was looked up prints as it is now, and a
// deleted one is not found; a card that has not changed costs the look-up
// no statement of its own.
TEST_F(OnlineWindowTest, CardsAreTheErpsAsItIsNow) {
  ShowAndConnect();
  QStringList statements;
  fmDM->DebugLogSink = [&](const QString& text) {
    if (text.contains("[Execute]") && !text.contains("START TRANSACTION")) statements << text;
  };
  auto cardStatements = [&] {
    const qsizetype n = statements.filter(QRegularExpression("from ct_technology where")).size();
    statements.clear();
    return n;
  };
  TypeAndEnter(W->leBFMachineNum, "12");
  ASSERT_EQ(W->leCyNo->text(), "K1234");
  TypeAndEnter(W->leBFMachineNum, "13");
  ASSERT_EQ(W->leCyNo->text(), "T2001");
  cardStatements();
  TypeAndEnter(W->leBFMachineNum, "12");
  EXPECT_EQ(W->leCyNo->text(), "K1234");
  EXPECT_EQ(cardStatements(), 0) << "unchanged: the cached card";

  TTestDbConnection erp("newcrm");
  erp.Exec("UPDATE ct_technology SET batch_num = 'K5678', spec = '22D/77D', updated_at = 2 "
           "WHERE id = 57");
  TypeAndEnter(W->leBFMachineNum, "12");
  EXPECT_EQ(W->leCyNo->text(), "K5678");
  EXPECT_EQ(W->leCySpec->text(), "22D/77D");
  EXPECT_EQ(cardStatements(), 1) << "edited: read again";

  erp.Exec("DELETE FROM ct_technology WHERE id = 57");
  TypeAndEnter(W->leBFMachineNum, "12");
  EXPECT_EQ(W->lbTechCardPrompt->text(), "没找到工艺单，以下内容无法自动填写");
  EXPECT_EQ(W->leCyNo->text(), "") << "nothing of the deleted card is left to print";
  EXPECT_EQ(W->leCySpec->text(), "");
  EXPECT_EQ(W->rgbDirs->ItemIndex(), -1);
  FUi.Clear();
  EXPECT_FALSE(W->CheckInputs(false));
  EXPECT_EQ(FUi.Errors, QStringList({"包纱批号没填"}));

  // The batch look-up reads the card as it is now too.
  W->pcLabelType->setCurrentIndex(0);
  TypeAndEnter(W->leCyNo, "T4004");
  ASSERT_EQ(W->leCySpec->text(), "15D/40D");
  erp.Exec("UPDATE ct_technology SET spec = '16D/41D', updated_at = 2 WHERE id = 60");
  TypeAndEnter(W->leCyNo, "T4004");
  EXPECT_EQ(W->leCySpec->text(), "16D/41D");
  fmDM->DebugLogSink = nullptr;
}

TEST_F(OnlineWindowTest, EarlyMachineNumberIsLookedUpWhenConnected) {
  ShowAndConnect("12");
  EXPECT_EQ(W->leCyNo->text(), "K1234");
  EXPECT_TRUE(W->rbSpindles288->isChecked());
  EXPECT_EQ(W->lbTechCardPrompt->text(), QString::fromUtf8(kFoundPrompt));
  // The class box offers its choices by then, so the class is filled too.
  EXPECT_EQ(W->cbxNylonClass->currentText(), "半光");
  EXPECT_EQ(W->cbxNylonGloss->currentText(), "有光");
}

TEST_F(OnlineWindowTest, DatabaseErrorReachesTheErrorBoxAndKeepsTheEntries) {
  ShowAndConnect();
  W->leCyNo->setText("KEEP");
  for (QCheckBox* c : {W->chbSideL, W->chbSideR, W->chbLayerUpper, W->chbLayerLower})
    c->setChecked(true);
  DropErpTable("ct_machine");
  TypeAndEnter(W->leBFMachineNum, "12");
  ASSERT_EQ(FUi.Errors.size(), 1);
  EXPECT_TRUE(FUi.Errors[0].contains("ct_machine")) << FUi.Errors[0].toStdString();
  EXPECT_EQ(W->leCyNo->text(), "KEEP");
  EXPECT_TRUE(W->rbSpindles288->isChecked()) << "what was filled before the error stays";
  EXPECT_EQ(ListEntries().size(), 288) << "the list is rebuilt all the same";
  // The entries are not this machine's, and the prompt says so instead of
  // claiming a fill from the machine's state.
  EXPECT_EQ(W->lbTechCardPrompt->text(),
            "读取机台当前状态失败，以下内容不是这台机台的，请手工填写并仔细核对");
  EXPECT_TRUE(W->lbTechCardPrompt->isVisible());
}

TEST_F(OnlineWindowTest, MachineWithoutErpStateClaimsNoFill) {
  TTestDbConnection erp("newcrm");
  erp.Exec("DELETE FROM ct_machine WHERE number = '13'");
  ShowAndConnect();
  TypeAndEnter(W->leBFMachineNum, "12");
  ASSERT_EQ(W->leCyNo->text(), "K1234");
  TypeAndEnter(W->leBFMachineNum, "13");
  EXPECT_TRUE(W->rbSpindles312->isChecked()) << "the registry's spindle count still counts";
  EXPECT_EQ(W->leCyNo->text(), "") << "nothing of machine 13 was filled, nor is 12's batch left";
  EXPECT_EQ(W->lbTechCardPrompt->text(), "生产系统没有这台机台的当前状态，以下内容无法自动填写");
}

// A real box takes the focus from the number box. That must not count as
// leaving the box: one Enter, one look-up, one box.
TEST_F(OnlineWindowTest, ErrorBoxDuringALookUpIsShownOnce) {
  ShowAndConnect();
  QApplication::setActiveWindow(W);
  (void)QTest::qWaitForWindowActive(W, 2000);
  int statements = 0;
  fmDM->DebugLogSink = [&](const QString& text) {
    if (text.contains("[Execute]") && text.contains("from ct_machine")) ++statements;
  };
  DropErpTable("ct_machine");
  FUi.ShowRealBoxes = true;
  TypeAndEnter(W->leBFMachineNum, "12");
  QTest::qWait(300);
  fmDM->DebugLogSink = nullptr;
  EXPECT_EQ(FUi.Errors.size(), 1) << FUi.Errors.join("; ").toStdString();
  EXPECT_EQ(statements, 1);
}

TEST_F(OnlineWindowTest, MachineNotFoundShowsTheSpindleCountItUses) {
  ShowAndConnect();
  TypeAndEnter(W->leBFMachineNum, "12");
  ASSERT_TRUE(W->rbSpindles288->isChecked());
  TypeAndEnter(W->leBFMachineNum, "99");
  EXPECT_EQ(W->SpindleCount(), 256);
  EXPECT_TRUE(W->rbSpindles256->isChecked()) << "the buttons show the count the list is built with";
  EXPECT_EQ(W->seEndJ->value(), 8);
  EXPECT_EQ(ListEntries().size(), 256);
}

namespace {
// A published build that cannot be had must not cost the operator the rest
// of the connected step: the early look-up, both nylon pick lists and the
// workroom list are filled, the failure shows once and is in the run log.
struct TBrokenBuild {
  const char* Name;
  qint64 DiskRoom;  // bytes a file may grow to during the start; 0: no limit
  std::function<QByteArray(const QByteArray& archive)> Spoil;
};
void PrintTo(const TBrokenBuild& c, std::ostream* os) { *os << c.Name; }

class BrokenBuildTest : public OnlineWindowTest,
                        public ::testing::WithParamInterface<TBrokenBuild> {};

TEST_P(BrokenBuildTest, ConnectedStepGoesOnAndTheFailureIsReportedOnce) {
  const QString dir = TestTempDir() + "/broken-build/" + GetParam().Name;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  QByteArray bytes(300000, Qt::Uninitialized);
  QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  {
    QFile f(dir + "/qinghe");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QFile zip(ZipExecutable(dir + "/qinghe"));
  ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
  const QString newer =
      QDateTime::fromString(QString::fromLatin1(APP_VERSION).left(19), "yyyy-MM-dd HH:mm:ss")
          .addSecs(1)
          .toString("yyyy-MM-dd HH:mm:ss");
  TTestDbConnection work("vlk_work");
  StoreBuildRows(work, GetParam().Spoil(zip.readAll()), newer, TargetOS);

  {
    std::optional<TFileSizeLimit> full;
    if (GetParam().DiskRoom > 0) full.emplace(GetParam().DiskRoom);
    ShowAndConnect("12");
  }

  EXPECT_EQ(FUi.Errors.size(), 1) << FUi.Errors.join("; ").toStdString();
  EXPECT_TRUE(FUi.Infos.isEmpty()) << "no 发现版本 box";
  EXPECT_TRUE(W->isVisible());
  EXPECT_EQ(W->leCyNo->text(), "K1234") << "the early machine number was looked up";
  EXPECT_EQ(Items(W->cbxNylonClass), QStringList({"半光", "大有光"}));
  EXPECT_EQ(Items(W->cbxNylonGloss), QStringList({"有光", "无光"}));
  EXPECT_EQ(Items(W->cbxRewindSrcWorkroom).size(), 2);
  const QStringList errors = ReadLog().split("\r\n").filter("Error] ");
  ASSERT_EQ(errors.size(), 1) << ReadLog().toStdString();
  EXPECT_TRUE(errors[0].contains(FUi.Errors.value(0))) << errors[0].toStdString();
  EXPECT_EQ(UpdateFiles(), QStringList());
}

const TBrokenBuild GBrokenBuilds[] = {
    {"damaged", 0,
     [](const QByteArray& a) {
       QByteArray b = a;
       for (qsizetype i = 0; i < b.size(); i += 997) b[i] = char(b[i] ^ 0x5a);
       return b;
     }},
    {"truncated", 0, [](const QByteArray& a) { return a.left(a.size() / 2); }},
    {"not_an_archive", 0, [](const QByteArray&) { return QByteArray(70000, 'x'); }},
    {"full_disk_during_the_download", 64 << 10, [](const QByteArray& a) { return a; }},
};
INSTANTIATE_TEST_SUITE_P(Cases, BrokenBuildTest, ::testing::ValuesIn(GBrokenBuilds),
                         [](const auto& info) { return std::string(info.param.Name); });

// The suites below start from a fresh schema: an earlier test drops a table.
class OnlineStartTest : public OnlineWindowTest {};

// Thousands of entries in a code list: the drop-downs stay a list of
// reasonable height that scrolls, in every style the program may run with.
TEST_F(OnlineStartTest, HugeCodeListsKeepTheDropDownsOfReasonableHeight) {
  QStringList types, traits;
  for (int i = 0; i < 3000; ++i) {  // what a TEXT column holds
    types << QString("T%1|类型%1").arg(i);
    traits << QString("R%1|特性%1").arg(i);
  }
  TTestDbConnection erp("newcrm");
  erp.Exec("DELETE FROM ct_config");
  erp.Exec(QString("INSERT INTO ct_config (name, value) VALUES ('原料类型', %1), ('原料特性', %2)")
               .arg(erp.Quote(types.join("\r\n")), erp.Quote(traits.join("\r\n"))));
  const QString appStyle = QApplication::style()->name();
  for (const QString& styleName : QStyleFactory::keys()) {
    SCOPED_TRACE(styleName.toStdString());
    QApplication::setStyle(styleName);
    ResetProductionCachesForTest();
    ShowAndConnect();
    const int screenHeight = W->screen()->availableGeometry().height();
    for (TComboBox* box : {W->cbxNylonClass, W->cbxNylonGloss}) {
      SCOPED_TRACE(box->objectName().toStdString());
      ASSERT_EQ(box->count(), 3000);
      box->showPopup();
      QWidget* popup = box->view()->window();
      ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 2000));
      EXPECT_LE(popup->height(), screenHeight / 2);
      EXPECT_GE(popup->height(), 5 * box->view()->sizeHintForRow(0)) << "a handful of rows shows";
      box->hidePopup();
    }
    P.reset();
    W = nullptr;
  }
  QApplication::setStyle(appStyle);
}

// Leftovers of a killed publisher or download beside the executable go at
// start; a second copy of the program leaves them to the first (whose
// upload may be under way), and says once that it keeps no run log.
TEST_F(OnlineStartTest, StartClearsLeftoversAndASecondCopySaysItKeepsNoLog) {
  const QString base = ExecutableBase();
  QProcess ended;
  ended.start("true");
  ASSERT_TRUE(ended.waitForFinished());
  const QStringList leftovers = {base + ".zip",
                                 base + QString(".newer-%1.zip").arg(ended.processId())};
  const struct {
    const char* Name;
    bool SecondCopy;
  } cases[] = {{"only_copy", false}, {"second_copy", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const QString& leftover : leftovers) {
      QFile f(leftover);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("left by a killed copy");
    }
    std::optional<TRunLog> other;
    if (c.SecondCopy) {
      QDir().mkpath(AppConfigDir());
      other.emplace(AppConfigDir() + "running.log");
      ASSERT_TRUE(other->IsOpen());
    }
    ShowAndConnect();
    for (const QString& leftover : leftovers)
      EXPECT_EQ(QFileInfo::exists(leftover), c.SecondCopy) << leftover.toStdString();
    EXPECT_EQ(StatusBarTexts(W).filter("另一个青禾正在运行").size(), c.SecondCopy ? 1 : 0)
        << StatusBarTexts(W).join(" | ").toStdString();
    EXPECT_TRUE(StatusBarTexts(W).contains(
        QString("连接数据库成功: 127.0.0.1:%1").arg(TestServer().Port)))
        << "the connection texts go on as before";
    P.reset();
    W = nullptr;
    for (const QString& leftover : leftovers) QFile::remove(leftover);
  }
}

// Started by its restart script after a new build could not start, the
// previous program says so once, in its status bar and its run log, and
// remembers the build; no program it starts inherits the word.
TEST_F(OnlineStartTest, APreviousProgramPutBackSaysSoOnce) {
  TBuildId build;
  build.Version = QStringLiteral("2099-01-01 00:00:00");
  build.Digest = QByteArray(32, '\x11');
  build.Size = 4242;
  qputenv(RestartFailedVariable, build.Text().toLatin1());
  QFile::remove(TRefusedBuilds::DefaultFileName());
  ShowAndConnect();
  const QString text = "新版本 2099-01-01 00:00:00 无法启动，已恢复上一版本";
  EXPECT_EQ(StatusBarTexts(W).filter(text).size(), 1) << StatusBarTexts(W).join(" | ").toStdString();
  EXPECT_EQ(W->statusBar()->findChild<QLabel*>("lbUpdateNote")->text(), text);
  EXPECT_EQ(RunLogText().count(text), 1) << RunLogText().toStdString();
  EXPECT_FALSE(qEnvironmentVariableIsSet(RestartFailedVariable));
  EXPECT_TRUE(QString::fromLatin1(ReadFileBytes(TRefusedBuilds::DefaultFileName()))
                  .contains(build.Text() + "\tfailed-to-start"));
  QFile::remove(TRefusedBuilds::DefaultFileName());
}

// Closing the window while a build downloads over a slow line, whose rows
// keep coming in small pieces (no wait of the client long enough to serve
// the window), ends the download and the program within 2 s; nothing of the
// download stays, and the installed program is as it was.
TEST_F(OnlineStartTest, ClosingDuringADownloadEndsItWithinTwoSeconds) {
  TStallingProxy proxy(TestServer().Port);
  qputenv("QINGHE_SITE_CONFIG",
          WriteChangedSite(TestTempDir() + "/site-slow-line.ini",
                           {0, QString("127.0.0.1:%1").arg(proxy.Port())})
              .toUtf8());
  ReloadSiteSettings();
  QByteArray build(4 << 20, Qt::Uninitialized);
  QRandomGenerator(6).fillRange(reinterpret_cast<quint32*>(build.data()), build.size() / 4);
  const QString newer =
      QDateTime::fromString(QString::fromLatin1(APP_VERSION).left(19), "yyyy-MM-dd HH:mm:ss")
          .addSecs(1)
          .toString("yyyy-MM-dd HH:mm:ss");
  TTestDbConnection work("vlk_work");
  StoreBuildRows(work, build, newer, TargetOS);
  proxy.Throttle(1 << 20);  // four seconds of rows

  Create();
  const QString archive = ExecutableBase() + QString(".newer-%1.zip").arg(QCoreApplication::applicationPid());
  // Once a quarter of a megabyte has come, the close is asked for as the
  // caption's button asks, from the window system's side.
  std::atomic<qint64> askedAt{-1};
  QElapsedTimer clock;
  clock.start();
  TfmMain* window = W;
  std::thread operatorAtTheDesk([&] {
    while (clock.elapsed() < 60000 && QFileInfo(archive).size() < (256 << 10))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    askedAt = clock.elapsed();
    QMetaObject::invokeMethod(window, [window] { window->close(); }, Qt::QueuedConnection);
  });
  W->show();
  const bool closed =
      QTest::qWaitFor([&] { return askedAt >= 0 && !W->isVisible(); }, 60000);
  const qint64 took = clock.elapsed() - askedAt;
  operatorAtTheDesk.join();
  ASSERT_TRUE(closed) << "the window did not close";
  std::printf("[ close    ] during a download over a slow line: %lld ms\n", qlonglong(took));
  EXPECT_LT(took, 2000) << "the close waited for the download";
  EXPECT_EQ(UpdateFiles(), QStringList()) << "nothing of the download stays";
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join("; ").toStdString();
  EXPECT_TRUE(FUi.Infos.isEmpty()) << "no 发现版本 box";
  // The operator ended it: no failed update, only the download given up.
  EXPECT_FALSE(RunLogText().contains("更新失败")) << RunLogText().toStdString();
  EXPECT_TRUE(RunLogText().contains("已中止下载新版本")) << RunLogText().toStdString();
}
}  // namespace

namespace {
// A site file like the test server's, but the known server's local address
// (where AppDB connects) replaced.
QString SiteWithAppServerAt(const QString& local, int connectTimeout = 3) {
  return WriteChangedSite(TestTempDir() + "/site-app-elsewhere.ini", {0, local, connectTimeout});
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
  // The status line says why, and that the desk keeps trying.
  const QString status = W->StatusText();
  EXPECT_TRUE(status.startsWith("连接数据库失败: 127.0.0.1:1（无法连接数据库: 127.0.0.1:1（"))
      << status.toStdString();
  EXPECT_TRUE(EndsWithFirstRetry(status)) << status.toStdString();
  EXPECT_TRUE(FUi.Errors.isEmpty()) << "the failure goes to the run log, not to a box";
  // Offline the page still works by hand, and a look-up says why it filled
  // nothing.
  TypeAndEnter(W->leBFMachineNum, "12");
  EXPECT_EQ(W->lbTechCardPrompt->text(), "数据库尚未连接，无法自动填写以下信息");
}

// The application server answers, the ERP server does not: the status line
// names the ERP server, the one that failed, and the desk keeps nothing open
// while it waits to try again.
TEST_F(ConnectFailureTest, UnreachableErpServerIsTheOneTheStatusLineNames) {
  TTestDbConnection work("vlk_work");
  work.Exec("UPDATE global_cfg SET SVal='127.0.0.1' WHERE SKey='ERPDB.SERVER'");
  work.Exec("UPDATE global_cfg SET SVal='1' WHERE SKey='ERPDB.PORT'");
  Create();
  W->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return W->ConnectAttemptDone(); }, 20000));
  EXPECT_FALSE(W->AppDbConnected());
  const QString status = W->StatusText();
  EXPECT_TRUE(status.startsWith("连接数据库失败: 127.0.0.1:1（无法连接数据库: 127.0.0.1:1（"))
      << status.toStdString();
  EXPECT_TRUE(EndsWithFirstRetry(status)) << status.toStdString();
  EXPECT_FALSE(fmDM->AppDB.Connected()) << "given back until the ERP server answers";
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join('\n').toStdString();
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
  EXPECT_TRUE(ReadLog().contains("数据库[AppDB]连接失败：数据库操作已取消: 127.0.0.1:"))
      << ReadLog().toStdString();
}

TEST_F(ConnectFailureTest, FailedDetectionShowsItsErrorAndClosingEndsAtOnce) {
  qputenv("QINGHE_SITE_CONFIG", (TestTempDir() + "/no-such-site.ini").toUtf8());
  ReloadSiteSettings();
  Create();
  W->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return FUi.Errors.size() == 1; }, 10000));
  EXPECT_TRUE(W->ConnectAttemptDone());
  EXPECT_TRUE(W->close()) << "no attempt runs: the window closes";
}

// A site file that is there but cannot be used says so, and where it is;
// only a missing one is "not found", with every place that was searched.
// The run log keeps the reason either way.
TEST_F(ConnectFailureTest, UnusableSiteFileSaysWhyAndWhere) {
  const struct {
    const char* Name;
    std::function<void(const QString& path)> Make;
    const char* Says;  // besides the path of the file, when it is there
  } cases[] = {
      {"missing", [](const QString&) {}, "没有找到站点设置（目录服务器），无法检测服务器地址"},
      {"a_folder_in_its_place", [](const QString& p) { QDir().mkpath(p); }, "无法读取"},
      {"unreadable_text",
       [](const QString& p) {
         QFile f(p);
         f.open(QIODevice::WriteOnly);
         f.write(QByteArray("\x00\x01\x02\x03 garbage\n", 14));
         f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
       },
       "第1行"},
      {"writable_by_others",
       [](const QString& p) {
         QFile::copy(TestServer().SiteFile, p);
         QFile::setPermissions(
             p, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
       },
       "其他用户可以修改"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = TestTempDir() + "/站点 " + c.Name + "/site.ini";
    QDir().mkpath(QFileInfo(path).path());
    c.Make(path);
    qputenv("QINGHE_SITE_CONFIG", QFile::encodeName(path));
    ReloadSiteSettings();
    FUi.Clear();
    Create();
    W->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FUi.Errors.size() == 1; }, 10000));
    EXPECT_TRUE(FUi.Errors[0].contains(c.Says)) << FUi.Errors[0].toStdString();
    EXPECT_TRUE(FUi.Errors[0].contains(path)) << FUi.Errors[0].toStdString();
    EXPECT_TRUE(ReadLog().contains("Error] ") && ReadLog().contains(c.Says) &&
                ReadLog().contains(path))
        << "the reason is in the run log too: " << ReadLog().toStdString();
    EXPECT_EQ(W->StatusText(), FUi.Errors[0]) << "not tried again: a setting";
    P.reset();
    W = nullptr;
  }
}

TEST_F(ConnectFailureTest, NoLocalServerIsANetworkDetectionFailure) {
  TTestDbConnection work("vlk_wh_info");
  work.Exec("UPDATE wh_conn SET srv_addr = '198.51.100.7'");
  Create();
  W->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FUi.Errors.isEmpty(); }, 10000));
  EXPECT_EQ(FUi.Errors, QStringList({"检测网络失败"}));
}

// ---- No label with another machine's details ----

namespace {
struct TFailedLookUp {
  const char* Name;
  const char* Number;
  const char* Prompt;
};
void PrintTo(const TFailedLookUp& c, std::ostream* os) { *os << c.Name; }

class FailedLookUpTest : public OnlineWindowTest,
                         public ::testing::WithParamInterface<TFailedLookUp> {
 protected:
  // The product entries as the label would carry them.
  QStringList Product() {
    return {W->leCyNo->text(), W->leCySpec->text(), QString::number(W->rgbDirs->ItemIndex()),
            W->cbxNylonClass->currentText(), W->cbxNylonGloss->currentText()};
  }
};
}  // namespace

// Machine 12's look-up filled everything; a look-up that cannot fill for the
// next machine leaves none of 12's details, and the entry checks stop 打印.
TEST_P(FailedLookUpTest, LeavesNothingOfThePreviousMachine) {
  ShowAndConnect();
  TWindowActions a(W);
  TypeAndEnter(W->leBFMachineNum, "12");
  ASSERT_EQ(Product(), QStringList({"K1234", "20D/70D", "0", "半光", "有光"}));
  TypeAndEnter(W->leBFMachineNum, GetParam().Number);
  EXPECT_EQ(W->lbTechCardPrompt->text(), QString::fromUtf8(GetParam().Prompt));
  EXPECT_EQ(Product(), QStringList({"", "", "-1", "", ""}));
  FUi.Clear();
  EXPECT_FALSE(W->CheckInputs(false));
  EXPECT_EQ(FUi.Errors, QStringList({"包纱批号没填"}));

  // What the operator types for this machine stays through its look-up; a
  // batch and spec typed for it are not another machine's.
  a.Type(W->leCyNo, "HAND1");
  a.Type(W->leCySpec, "30D/75D");
  a.Click(W->rgbDirs->Button(1));
  TypeAndEnter(W->leBFMachineNum, GetParam().Number);
  EXPECT_EQ(Product().mid(0, 3), QStringList({"HAND1", "30D/75D", "1"}));
  // ... and goes with the next machine whose look-up fails too.
  TypeAndEnter(W->leBFMachineNum, "98");
  EXPECT_EQ(Product(), QStringList({"", "", "-1", "", ""}));
}

const TFailedLookUp GFailedLookUps[] = {
    {"no_technology_card", "14", "没找到工艺单，以下内容无法自动填写"},
    {"machine_not_found", "999", "机台号似乎填错了，没找到机台信息"},
};
INSTANTIATE_TEST_SUITE_P(Cases, FailedLookUpTest, ::testing::ValuesIn(GFailedLookUps),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OnlineWindowTest, EntriesSetBeforeAnyNumberStay) {
  ShowAndConnect();
  TWindowActions a(W);
  a.Type(W->leCyNo, "EARLY");
  a.Type(W->leCySpec, "9D");
  TypeAndEnter(W->leBFMachineNum, "14");
  EXPECT_EQ(W->leCyNo->text(), "EARLY");
  EXPECT_EQ(W->leCySpec->text(), "9D");
  // What a batch typed before any number brings along stays with it.
  TypeAndEnter(W->leBFMachineNum, "");
  a.Type(W->leCyNo, "K3002");
  ASSERT_EQ(W->leCySpec->text(), "40D/140D");
  ASSERT_EQ(W->rgbDirs->ItemIndex(), 2);
  TypeAndEnter(W->leBFMachineNum, "14");
  EXPECT_EQ(W->leCyNo->text(), "K3002");
  EXPECT_EQ(W->leCySpec->text(), "40D/140D");
  EXPECT_EQ(W->rgbDirs->ItemIndex(), 2);
}

// ---- ERP rows the label cannot use ----

namespace {
struct TBadRow {
  const char* Name;
  const char* Sql;         // run on newcrm (or vlk_work for machines)
  const char* Database;
  QStringList PromptHas;   // the machine, the field, the value
  int Dirs;                // the twist chosen after the look-up
  bool SpindlesChosen;
};
void PrintTo(const TBadRow& c, std::ostream* os) { *os << c.Name; }

class BadErpRowTest : public OnlineWindowTest, public ::testing::WithParamInterface<TBadRow> {};
}  // namespace

TEST_P(BadErpRowTest, IsNamedAndNothingIsGuessed) {
  const TBadRow& k = GetParam();
  {
    TTestDbConnection db(k.Database);
    db.Exec(k.Sql);
  }
  ShowAndConnect();
  TypeAndEnter(W->leBFMachineNum, "12");
  const QString prompt = W->lbTechCardPrompt->text();
  for (const QString& part : k.PromptHas)
    EXPECT_TRUE(prompt.contains(part)) << S(prompt) << " lacks " << S(part);
  EXPECT_FALSE(prompt.contains("以下自动填写的内容是从机台当前状态获取的")) << S(prompt);
  EXPECT_EQ(W->rgbDirs->ItemIndex(), k.Dirs);
  const bool chosen = W->rbSpindles256->isChecked() || W->rbSpindles288->isChecked() ||
                      W->rbSpindles312->isChecked() || W->rbSamples->isChecked();
  EXPECT_EQ(chosen, k.SpindlesChosen);
  EXPECT_EQ(W->leCyNo->text(), "K1234") << "what the rows do give is filled";
  FUi.Clear();
  EXPECT_FALSE(W->CheckInputs(false)) << "nothing prints until the operator chooses";
}

const TBadRow GBadRows[] = {
    {"upper_twist_code_7", "UPDATE ct_machine SET up_nian = 7 WHERE number = '12'", "newcrm",
     {"BF12", "up_nian", "7"}, -1, true},
    {"lower_twist_code_9", "UPDATE ct_machine SET down_nian = 9 WHERE number = '12'", "newcrm",
     {"BF12", "down_nian", "9"}, -1, true},
    {"equal_twist_codes_7", "UPDATE ct_machine SET up_nian = 7, down_nian = 7 WHERE number = '12'",
     "newcrm", {"BF12", "up_nian", "7"}, -1, true},
    {"twist_code_null", "UPDATE ct_machine SET up_nian = NULL WHERE number = '12'", "newcrm",
     {"BF12", "up_nian", "空"}, -1, true},
    {"spindles_999",
     "UPDATE machines SET j_attr = '{\"spindle_count\":\"999\"}' WHERE machine_num = 'BF12'",
     "vlk_work", {"BF12", "machine_spindles", "999"}, 0, false},
    {"spindles_999999999",
     "UPDATE machines SET j_attr = '{\"spindle_count\":\"999999999\"}' WHERE machine_num = 'BF12'",
     "vlk_work", {"BF12", "machine_spindles", "999999999"}, 0, false},
    {"spindles_null", "UPDATE machines SET j_attr = NULL WHERE machine_num = 'BF12'", "vlk_work",
     {"BF12", "machine_spindles", "空"}, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, BadErpRowTest, ::testing::ValuesIn(GBadRows),
                         [](const auto& info) { return std::string(info.param.Name); });

// A machine type the spindle count cannot be read from (here with NUL bytes)
// ends the start's loading of the registry: the operator is told which
// machine and which value, not the run log alone, and the machine's look-up
// says its count is unknown.
TEST_F(OnlineWindowTest, UnreadableMachineTypeIsNamedInABox) {
  {
    TTestDbConnection erp("newcrm");
    erp.Exec("INSERT INTO ct_machine (number, type, technology, up_nian, down_nian) VALUES "
             "('306', CONCAT('W', CHAR(0), 'F', CHAR(0)), 57, 1, 2)");
  }
  ShowAndConnect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FUi.Errors.isEmpty(); }, 5000))
      << "only the run log knows";
  ASSERT_EQ(FUi.Errors.size(), 1) << S(FUi.Errors.join('|'));
  for (const char* part : {"BF306", "ct_machine.type", "W\\0F\\0"})
    EXPECT_TRUE(FUi.Errors[0].contains(QString::fromUtf8(part)))
        << S(FUi.Errors[0]) << " lacks " << part;
  TypeAndEnter(W->leBFMachineNum, "306");
  EXPECT_TRUE(W->lbTechCardPrompt->text().contains("machine_spindles"))
      << S(W->lbTechCardPrompt->text());
  EXPECT_FALSE(W->rbSpindles256->isChecked() || W->rbSpindles288->isChecked() ||
               W->rbSpindles312->isChecked());
}
