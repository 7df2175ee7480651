// Outages of a database server of this test's own while the real window
// works, and the real program ended in the middle of them: the server
// restarted, killed, paused (SIGSTOP) and a table locked by another program.
// The server is private to this test program (the other tests share theirs),
// and the site file gives the connections a timeout of two seconds.
//
// The soak test is the one place where a time is asserted, because the
// program promises one: the window never stops serving its events for
// longer than the timeout plus a second, and closing it ends the process
// within two seconds.
#include "app/controls.h"
#include "db/client_wait.h"
#include "db/data_module.h"
#include "services/clock.h"
#include "services/site_settings.h"
#include "tests/app/online_window_fixture.h"
#include "tests/app/pdf_labels.h"
#include "tests/app/window_driver.h"
#include "tests/support/server_faults.h"
#include "tests/support/test_db.h"
#include "tests/support/test_paths.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>

namespace {

const QString kServerDir = QStringLiteral(QINGHE_BINARY_DIR "/testdb-outages");
constexpr int kTimeoutSeconds = 2;  // the site file's [client] timeout here

std::string S(const QString& s) { return s.toStdString(); }

QString ReadAll(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// scripts/testdb.sh on this test's server; the events of this thread are
// served meanwhile, so a window keeps working through a restart.
bool ServerScript(const QString& command) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(QStringLiteral(QINGHE_SOURCE_DIR "/scripts/testdb.sh"), {command, kServerDir});
  if (!p.waitForStarted(10000)) return false;
  QElapsedTimer guard;
  guard.start();
  while (p.state() != QProcess::NotRunning && guard.elapsed() < 180000) QTest::qWait(20);
  return p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit &&
         p.exitCode() == 0;
}

pid_t ServerPid() { return pid_t(ReadAll(kServerDir + "/pid").trimmed().toInt()); }
void PauseServer() { ::kill(ServerPid(), SIGSTOP); }
void ResumeServer() { ::kill(ServerPid(), SIGCONT); }
void KillServer() {
  const pid_t pid = ServerPid();
  ::kill(pid, SIGKILL);
  // Gone once the launcher has reaped it (the server is not our child).
  (void)QTest::qWaitFor([pid] { return ::kill(pid, 0) != 0; }, 10000);
}

// The private server, started before the first test and removed after the
// last; TestServer() and the helpers of test_db.h then mean it.
class TOwnServer : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(ServerScript("start")) << "the test's own server did not start";
    qputenv("QINGHE_TEST_DB_DIR", kServerDir.toUtf8());
  }
  void TearDown() override {
    ResumeServer();
    ServerScript("stop");
  }
};
const auto* GOwnServer = ::testing::AddGlobalTestEnvironment(new TOwnServer);

// The server's site file with the short timeout, and the application server
// where given.
// With directoryPort, the directory is there instead of at the server.
QString SiteFile(const QString& appServer = QString(), int connectTimeout = 3,
                 int timeout = kTimeoutSeconds, quint16 directoryPort = 0) {
  static int n = 0;
  return WriteChangedSite(TestTempDir() + QString("/site-outages-%1.ini").arg(++n),
                          {directoryPort, appServer, connectTimeout, timeout, kTimeoutSeconds});
}

// The program's clock ahead of the real one by a stretch the test chooses:
// every keep-alive tick can find the connections idle for more than 60 s.
class TAheadClock {
 public:
  TAheadClock() {
    TClock::Set([this] { return QDateTime::currentDateTime().addSecs(FAhead.load()); });
  }
  ~TAheadClock() { TClock::Set(nullptr); }
  void Advance(int seconds) { FAhead += seconds; }

 private:
  std::atomic<qint64> FAhead{0};
};

class TOutageTest : public TOnlineWindowTest {
 protected:
  void SetUp() override {
    TOnlineWindowTest::SetUp();
    qputenv("QINGHE_SITE_CONFIG", SiteFile().toUtf8());
    ReloadSiteSettings();
  }
  void TearDown() override {
    ResumeServer();
    TOnlineWindowTest::TearDown();
  }

  // Connected, with the keep-alive driven by the test instead of its timer.
  void Connect() {
    ShowAndConnect();
    fmDM->tmKeepConnection.stop();
  }
  void Tick() {
    Clock.Advance(61);
    fmDM->KeepConnectionTick();
  }
  // Looks machine 12 or 13 up as the operator would; whether its card came.
  bool LookUp(const QString& machine) {
    W->leCyNo->clear();
    TypeAndEnter(W->leBFMachineNum, machine);
    return W->leCyNo->text() == (machine == "12" ? "K1234" : "T2001");
  }
  QString Address() const { return QString("127.0.0.1:%1").arg(TestServer().Port); }

  TAheadClock Clock;
};

TEST_F(TOutageTest, PausedServerGivesOneBoxAndTheStatusLineFollowsTheOutage) {
  Connect();
  ASSERT_EQ(W->StatusText(), "连接数据库成功: " + Address());
  PauseServer();
  for (int i = 0; i < 3; ++i) {
    Tick();
    EXPECT_TRUE(W->StatusText().startsWith("数据库服务器没有响应: " + Address() + "（"))
        << i << ": " << W->StatusText().toStdString();
  }
  ASSERT_EQ(FUi.Errors.size(), 1) << FUi.Errors.join('\n').toStdString();
  EXPECT_TRUE(FUi.Errors[0].startsWith("数据库服务器没有响应: " + Address() + "（"))
      << FUi.Errors[0].toStdString();
  ResumeServer();
  Tick();
  EXPECT_EQ(W->StatusText(), "数据库已重新连接: " + Address());
  EXPECT_TRUE(LookUp("12"));
  EXPECT_EQ(FUi.Errors.size(), 1);
  EXPECT_EQ(RunLogText().count("数据库[AppDB]连接中断：数据库服务器没有响应: "), 3) << RunLogText().toStdString();
  EXPECT_TRUE(RunLogText().contains("数据库[AppDB]已重新连接：" + Address()));
}

// A failure of the keep-alive that is no outage (the table of published
// builds gone): one box, however many ticks come while it is up (its own
// event loop serves the timer) or after it, until the failure heals; back
// again, it has its box again. The keep-alive never runs inside itself.
TEST_F(TOutageTest, KeepAliveShowsOneBoxPerFailureAndNeverRunsInsideItself) {
  Connect();
  TTestDbConnection work("vlk_work");
  auto breakIt = [&] { work.Exec("RENAME TABLE desktop_app_files TO desktop_app_files_away"); };
  auto healIt = [&] { work.Exec("RENAME TABLE desktop_app_files_away TO desktop_app_files"); };
  breakIt();
  int ticksInside = 0;
  FUi.WhileShown = [&](const QString&) {
    for (int i = 0; i < 3; ++i, ++ticksInside) Tick();
  };
  Tick();
  EXPECT_EQ(ticksInside, 3);
  EXPECT_EQ(FUi.Errors.size(), 1) << FUi.Errors.join('\n').toStdString();
  EXPECT_EQ(FUi.MostBoxesUp, 1) << "a box on top of the keep-alive's own";
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(FUi.Errors.size(), 1) << "the same failure has had its box";
  healIt();
  Tick();
  EXPECT_EQ(FUi.Errors.size(), 1);
  breakIt();
  Tick();
  Tick();
  EXPECT_EQ(FUi.Errors.size(), 2) << "back after it healed: shown once more";
  healIt();
}

// A look-up meets an outage and shows its box; the keep-alive ticks that
// come while that box is up, and after it, add none: one outage, one box,
// whoever showed it first.
TEST_F(TOutageTest, ALookUpsOutageBoxIsTheOnlyBoxOfTheOutage) {
  Connect();
  PauseServer();
  FUi.WhileShown = [&](const QString&) {
    for (int i = 0; i < 3; ++i) Tick();
  };
  EXPECT_FALSE(LookUp("13"));
  FUi.WhileShown = nullptr;
  for (int i = 0; i < 2; ++i) Tick();
  ResumeServer();
  EXPECT_EQ(FUi.Errors.size(), 1) << FUi.Errors.join('\n').toStdString();
  EXPECT_EQ(FUi.MostBoxesUp, 1);
}

// While the detection's box is up (the operator has not answered it), the
// detection goes on behind it, and the status line says each time when the
// next try comes; once the directory answers, the run log says which
// connection finally worked.
TEST_F(TOutageTest, BehindTheDetectionsBoxTheStatusLineSaysWhenTheNextTryComes) {
  TClosedPort directory;
  qputenv("QINGHE_SITE_CONFIG", SiteFile(QString(), 3, kTimeoutSeconds, directory.Port()).toUtf8());
  ReloadSiteSettings();
  QStringList statuses;
  FUi.WhileShown = [&](const QString&) {
    QElapsedTimer t;
    t.start();
    // Two pauses (5 s, then 10 s) pass behind the box.
    while (t.elapsed() < 17000) {
      if (statuses.isEmpty() || statuses.last() != W->StatusText()) statuses << W->StatusText();
      QTest::qWait(20);
    }
  };
  Create();
  W->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FUi.Errors.isEmpty(); }, 20000));
  ASSERT_EQ(FUi.Errors.size(), 1) << "the later attempts are quiet";
  const QStringList retries = statuses.filter(QRegularExpression("，\\d+ 秒后重试$"));
  EXPECT_GE(retries.size(), 3) << statuses.join('\n').toStdString();
  EXPECT_TRUE(EndsWithFirstRetry(statuses.first())) << statuses.join('\n').toStdString();
  EXPECT_TRUE(statuses.last().endsWith("秒后重试")) << statuses.join('\n').toStdString();
}

// A desk started while its server is down works by hand, says that it keeps
// trying, and connects by itself once the server is back.
TEST_F(TOutageTest, ADeskStartedWhileTheServerIsDownConnectsOnceItIsBack) {
  ASSERT_TRUE(ServerScript("halt"));
  Create();
  W->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FUi.Errors.isEmpty(); }, 20000));
  EXPECT_TRUE(FUi.Errors[0].startsWith("无法连接数据库: " + Address() + "（"))
      << FUi.Errors[0].toStdString();
  EXPECT_TRUE(EndsWithFirstRetry(W->StatusText())) << W->StatusText().toStdString();
  TypeAndEnter(W->leBFMachineNum, "12");
  EXPECT_EQ(W->lbTechCardPrompt->text(), "数据库尚未连接，无法自动填写以下信息");
  ASSERT_TRUE(ServerScript("restart"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return W->AppDbConnected(); }, 60000))
      << W->StatusText().toStdString();
  EXPECT_EQ(W->StatusText(), "连接数据库成功: " + Address());
  EXPECT_EQ(FUi.Errors.size(), 1) << "the retries are quiet";
  EXPECT_TRUE(LookUp("12"));
  EXPECT_TRUE(RunLogText().contains(QRegularExpression(
      "连接数据库成功: " + QRegularExpression::escape(Address()) + "（第\\d+次尝试）")))
      << "the run log says which attempt worked:\n" << RunLogText().toStdString();
}

// The connection arrives while the operator is in the middle of a job typed
// by hand: what they chose stays. A number already taken is looked up (its
// entries filled) but its list, with the selection in it, is not rebuilt
// unless the look-up changes the count or range; a number typed and not yet
// taken is taken then. The rewound page's list is not touched by the
// covered page's look-up.
struct TArrivalCase {
  const char* Name;
  std::function<void(TfmMain*, TWindowActions&)> Prepare;  // while offline
  std::function<void(TfmMain*, TWindowActions&)> Check;    // once connected
};
void PrintTo(const TArrivalCase& c, std::ostream* os) { *os << c.Name; }

class TArrivalTest : public TOutageTest, public ::testing::WithParamInterface<TArrivalCase> {};

TEST_P(TArrivalTest, TheConnectionKeepsWhatTheOperatorChose) {
  ASSERT_TRUE(ServerScript("halt"));
  Create();
  W->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FUi.Errors.isEmpty(); }, 20000));
  ASSERT_FALSE(W->AppDbConnected());
  TWindowActions a(W);
  GetParam().Prepare(W, a);
  ASSERT_TRUE(ServerScript("restart"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return W->AppDbConnected(); }, 60000))
      << W->StatusText().toStdString();
  QTest::qWait(200);  // the steps after the connection are done
  GetParam().Check(W, a);
}

const TArrivalCase GArrivalCases[] = {
    {"taken_number_keeps_its_selection",
     [](TfmMain* w, TWindowActions& a) {
       TypeAndEnter(w->leBFMachineNum, "12");
       a.Click(w->rbSpindles288);
       for (QCheckBox* c : {w->chbSideL, w->chbSideR, w->chbLayerUpper, w->chbLayerLower})
         if (!c->isChecked()) a.Click(c);
       ASSERT_EQ(w->lbxSpindleNum->count(), 288);
       a.SelectPositions({3, 40, 100});
       a.Click(w->chbPrintSelectedOnly);
     },
     [](TfmMain* w, TWindowActions&) {
       EXPECT_EQ(w->leCyNo->text(), "K1234") << "looked up";
       EXPECT_EQ(w->lbxSpindleNum->count(), 288);
       EXPECT_EQ(w->lbxSpindleNum->selectedItems().size(), 3);
       EXPECT_TRUE(w->chbPrintSelectedOnly->isChecked());
       EXPECT_TRUE(w->CheckInputs(true));
       EXPECT_EQ(w->PreviewPageCount(), 1) << "打印 prints the three selected";
     }},
    {"taken_number_whose_count_the_look_up_changes",
     [](TfmMain* w, TWindowActions& a) {
       TypeAndEnter(w->leBFMachineNum, "13");
       for (QCheckBox* c : {w->chbSideL, w->chbSideR, w->chbLayerUpper, w->chbLayerLower})
         if (!c->isChecked()) a.Click(c);
       a.SelectPositions({3});
       a.Click(w->chbPrintSelectedOnly);
     },
     [](TfmMain* w, TWindowActions&) {
       EXPECT_TRUE(w->rbSpindles312->isChecked());
       EXPECT_EQ(w->lbxSpindleNum->count(), 312) << "the count's own event rebuilt it";
       EXPECT_EQ(w->lbxSpindleNum->item(0)->text(), "13L01S1");
     }},
    {"typed_number_not_taken_is_taken",
     [](TfmMain* w, TWindowActions& a) {
       TypeAndEnter(w->leBFMachineNum, "12");
       a.TypeOnly(w->leBFMachineNum, "13");
     },
     [](TfmMain* w, TWindowActions&) {
       EXPECT_EQ(w->leCyNo->text(), "T2001");
       EXPECT_EQ(w->lbxSpindleNum->count(), 312);
       EXPECT_EQ(w->lbxSpindleNum->item(0)->text(), "13L01S1");
       EXPECT_TRUE(w->CheckInputs(true));
     }},
    {"the_rewound_page_keeps_its_selection",
     [](TfmMain* w, TWindowActions& a) {
       TypeAndEnter(w->leBFMachineNum, "13");
       a.ClickTab(1);
       TypeAndEnter(w->leRewindMachineNum, "5");
       ASSERT_EQ(w->lbxSpindleNum->count(), 60);
       a.SelectPositions({1, 2});
       a.Click(w->chbPrintSelectedOnly);
     },
     [](TfmMain* w, TWindowActions& a) {
       EXPECT_EQ(w->lbxSpindleNum->count(), 60);
       EXPECT_EQ(w->lbxSpindleNum->selectedItems().size(), 2);
       EXPECT_TRUE(w->chbPrintSelectedOnly->isChecked());
       a.ClickTab(0);
       EXPECT_TRUE(w->rbSpindles312->isChecked());
       EXPECT_EQ(w->lbxSpindleNum->count(), 312) << "the covered page's list, 13's";
     }},
};
INSTANTIATE_TEST_SUITE_P(Cases, TArrivalTest, ::testing::ValuesIn(GArrivalCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The operator closes the window while a look-up waits for a table another
// program keeps locked: the look-up gives up at once, no box comes, and the
// window closes.
TEST_F(TOutageTest, ClosingDuringAStuckLookUpEndsItAtOnceWithoutABox) {
  qputenv("QINGHE_SITE_CONFIG", SiteFile(QString(), 3, 30).toUtf8());
  ReloadSiteSettings();
  Connect();
  TTableLock lock("newcrm", "ct_machine", 60);
  // The window manager's close arrives while the statement waits.
  QTimer::singleShot(500, W, [this] { W->close(); });
  TypeAndEnter(W->leBFMachineNum, "13");
  EXPECT_TRUE(QTest::qWaitFor([&] { return W->isHidden(); }, 1000)) << "the window closed";
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join('\n').toStdString();
  EXPECT_FALSE(lock.ReleasedByWatchdog());
  EXPECT_TRUE(RunLogText().contains("数据库操作已取消")) << RunLogText().toStdString();
  EXPECT_FALSE(RunLogText().contains("没有响应")) << "it did not wait for the timeout";
  // The operator's close, not a failure of the connection.
  EXPECT_TRUE(RunLogText().contains("关闭程序，数据库[ErpDB]的等待中止：数据库操作已取消"))
      << RunLogText().toStdString();
  EXPECT_FALSE(RunLogText().contains("连接中断：数据库操作已取消")) << RunLogText().toStdString();
  EXPECT_FALSE(RunLogText().contains(" Error] ")) << RunLogText().toStdString();
}

TEST_F(TOutageTest, LookUpAfterARestartConnectsAgainWithoutAnError) {
  Connect();
  ASSERT_TRUE(LookUp("12"));
  ASSERT_TRUE(ServerScript("restart"));
  EXPECT_TRUE(LookUp("13")) << FUi.Errors.join('\n').toStdString();
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join('\n').toStdString();
  EXPECT_EQ(W->StatusText(), "数据库已重新连接: " + Address());
}

// ---- What the operator types while a look-up waits ----
// Keys, shortcuts and clicks that come while a statement waits are held, and
// act afterwards as if they had come then: through the window as it stands,
// one at a time, each finished (its statement, its boxes) before the next.
class THeldInputTest : public TOutageTest {
 protected:
  void SetUp() override {
    TOutageTest::SetUp();
    Pdf = TestTempDir() + QStringLiteral("/held-input-%1.pdf").arg(++FRun);
    QFile::remove(Pdf);
  }
  // Connected, machine 12 looked up (batch K1234, 288 positions), printing
  // to a PDF: entries complete, as an operator leaves them before a print.
  void ReadyToPrintMachine12() {
    Connect();
    FUi.PdfOutput = Pdf;
    W->cbxPrinters->addItem(QStringLiteral("青禾测试打印机"));
    W->cbxPrinters->setCurrentIndex(0);
    ASSERT_TRUE(LookUp("12"));
    ASSERT_EQ(W->lbxSpindleNum->count(), 288);
    QObject::connect(W->sbtPrint, &QPushButton::clicked, W, [this] {
      Prints.append(TClientWait::Waiting() ? QStringLiteral("inside a wait")
                                           : W->leBFMachineNum->text());
    });
  }
  // Types on the window as the keyboard does (through the window system).
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(W->windowHandle(), key, mods);
  }

  QString Pdf;
  QStringList Prints;  // per click of 打印: the machine box, or "inside a wait"

 private:
  static inline int FRun = 0;
};

// Ctrl+P pressed while a look-up waits; the look-up fails and its error box
// opens: the key goes to the box, as it would have if pressed then, and
// nothing is printed behind it.
TEST_F(THeldInputTest, AShortcutNeverActsBehindTheErrorBoxOfTheWait) {
  ReadyToPrintMachine12();
  FUi.ShowRealBoxes = true;
  TTableLock lock("newcrm", "ct_machine", 60);
  QTimer::singleShot(300, W, [this] { Key(Qt::Key_P, Qt::ControlModifier); });
  TypeAndEnter(W->leBFMachineNum, "13");  // waits for the timeout, then its box
  QTest::qWait(500);
  EXPECT_EQ(FUi.Errors.size(), 1) << FUi.Errors.join('\n').toStdString();
  EXPECT_TRUE(Prints.isEmpty()) << Prints.join(',').toStdString();
  EXPECT_FALSE(QFile::exists(Pdf));
}

// Ctrl+P, then another number and Enter, typed while a look-up of the same
// machine waits: the print comes first, whole, with machine 12's entries,
// outside any wait; then the look-up of 13.
TEST_F(THeldInputTest, AShortcutActsInItsTurnAndNeverInsideTheNextWait) {
  ReadyToPrintMachine12();
  TTableLock lock("newcrm", "ct_machine", 60);
  QTimer::singleShot(200, W, [this] {
    Key(Qt::Key_P, Qt::ControlModifier);
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_1);
    Key(Qt::Key_3);
    Key(Qt::Key_Return);
  });
  QTimer::singleShot(400, W, [&lock] { lock.Release(); });
  TypeAndEnter(W->leBFMachineNum, "12");
  ASSERT_TRUE(QTest::qWaitFor([&] { return W->leCyNo->text() == "T2001"; }, 5000))
      << "the held number was looked up: " << W->leCyNo->text().toStdString();
  EXPECT_EQ(Prints, QStringList{"12"});
  EXPECT_TRUE(FUi.Errors.isEmpty()) << FUi.Errors.join('\n').toStdString();
  const TPdfLabels printed(Pdf);
  ASSERT_TRUE(printed.Error().isEmpty()) << printed.Error().toStdString();
  ASSERT_EQ(printed.PageCount(), 36);
  for (int page = 0; page < printed.PageCount(); ++page) {
    for (const QString& cell : printed.Cells(page, 2, 4))
      EXPECT_TRUE(cell.startsWith("12")) << page << ": " << cell.toStdString();
    EXPECT_TRUE(printed.Text(page).contains("K1234")) << page;
    EXPECT_FALSE(printed.Text(page).contains("T2001")) << page;
  }
}

// While machine 13's look-up waits, its spindle count and list are already
// 13's but the batch is still 12's: the window is not printable then.
TEST_F(THeldInputTest, HalfwayThroughALookUpNothingIsPrintable) {
  ReadyToPrintMachine12();
  TTableLock lock("newcrm", "ct_machine", 60);
  bool checked = false, printable = true;
  QTimer::singleShot(300, W, [&] {
    checked = true;
    printable = W->CheckInputs(true) && W->WhyNothingToPrint().isEmpty();
    lock.Release();
  });
  TypeAndEnter(W->leBFMachineNum, "13");
  ASSERT_TRUE(checked);
  EXPECT_FALSE(printable);
  EXPECT_EQ(W->leCyNo->text(), "T2001");
  EXPECT_TRUE(W->CheckInputs(true)) << "once taken, 13 prints";
}

// While a look-up waits, the window says it is looking the machine up,
// shows nothing of the previous machine and has nothing to print; the
// failure's words come only once it has failed.
TEST_F(THeldInputTest, AWaitingLookUpSaysSoAndShowsNothingOfThePreviousMachine) {
  ReadyToPrintMachine12();
  const QString looking = QStringLiteral("正在读取机台13的当前状态，请稍候……");
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the look-up fails" : "the look-up comes");
    ASSERT_TRUE(LookUp("12"));
    FUi.Clear();
    TTableLock lock("newcrm", "ct_machine", 60);
    struct {
      bool Seen = false;
      QString Prompt, Batch, Spec, Preview, Page;
      int Dirs = 0;
      bool Printable = true;
    } during;
    QTimer::singleShot(300, W, [&] {
      during.Seen = true;
      during.Prompt = W->lbTechCardPrompt->text();
      during.Batch = W->leCyNo->text();
      during.Spec = W->leCySpec->text();
      during.Dirs = W->rgbDirs->ItemIndex();
      W->pb->repaint();
      during.Preview = W->PreviewShown().Message;
      during.Page = W->lbPage->text();
      during.Printable = W->WhyNothingToPrint().isEmpty();
      if (!fails) lock.Release();
    });
    TypeAndEnter(W->leBFMachineNum, "13");
    ASSERT_TRUE(during.Seen);
    EXPECT_EQ(S(during.Prompt), S(looking));
    EXPECT_EQ(S(during.Batch), "");
    EXPECT_EQ(S(during.Spec), "");
    EXPECT_EQ(during.Dirs, -1);
    EXPECT_EQ(S(during.Preview), S(looking));
    EXPECT_EQ(S(during.Page), "第 0 / 0 页");
    EXPECT_FALSE(during.Printable);
    if (fails) {
      EXPECT_EQ(FUi.Errors.size(), 1);
      EXPECT_EQ(S(W->lbTechCardPrompt->text()),
                "读取机台当前状态失败，以下内容不是这台机台的，请手工填写并仔细核对");
    } else {
      EXPECT_TRUE(FUi.Errors.isEmpty()) << S(FUi.Errors.join('|'));
      EXPECT_EQ(W->leCyNo->text(), "T2001");
    }
    lock.Release();
  }
}

// The soak: the window looks machines up and runs its keep-alive without a
// break while the server is restarted (cleanly and after a crash), paused,
// and a table every look-up needs is locked.
TEST_F(TOutageTest, SoakRestartsPausesAndLocksWhileTheWindowWorks) {
  Connect();
  qint64 longestStall = 0;
  QString stallPhase, phase = "connected";
  QElapsedTimer sinceMeter;
  sinceMeter.start();
  // The event loop's heartbeat: the longest gap between two beats is the
  // longest time the window did not serve its events.
  QTimer meter;
  meter.setInterval(10);
  QObject::connect(&meter, &QTimer::timeout, [&] {
    const qint64 gap = sinceMeter.restart();
    if (gap > longestStall) {
      longestStall = gap;
      stallPhase = phase;
    }
  });
  // One action per beat of the driver: a look-up or a keep-alive tick.
  int step = 0, found = 0;
  QTimer driver;
  driver.setInterval(150);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (step++ % 2)
      Tick();
    else if (LookUp(step % 4 == 1 ? "12" : "13"))
      ++found;
  });
  auto reconnects = [&] { return RunLogText().count("已重新连接："); };
  auto lookUpsWorkAgain = [&](const QString& after) {
    const int before = found;
    EXPECT_TRUE(QTest::qWaitFor([&] { return found >= before + 2; }, 30000))
        << "no look-up found its card after " << after.toStdString() << "; "
        << W->StatusText().toStdString();
  };
  meter.start();
  driver.start();
  sinceMeter.restart();
  lookUpsWorkAgain(phase);

  for (int round = 1; round <= 3; ++round) {
    phase = QString("restart %1").arg(round);
    const qsizetype before = reconnects();
    if (round == 2) KillServer();  // a crash, then the start
    ASSERT_TRUE(ServerScript("restart"));
    lookUpsWorkAgain(phase);
    EXPECT_GT(reconnects(), before) << "the run log says the databases are back";
  }

  phase = "paused";
  PauseServer();
  QTest::qWait(5000);
  ResumeServer();
  lookUpsWorkAgain(phase);

  phase = "table locked";
  {
    TTableLock lock("newcrm", "ct_machine");
    QTest::qWait(5000);
  }
  lookUpsWorkAgain(phase);

  driver.stop();
  meter.stop();
  EXPECT_LE(longestStall, (kTimeoutSeconds + 1) * 1000)
      << "the window stopped for " << longestStall << " ms (" << stallPhase.toStdString() << ")";
  std::printf(
      "[ soak     ] longest stall %lld ms (%s), %d look-ups found their card, "
      "%d reconnects, %zu error boxes\n",
      qlonglong(longestStall), qPrintable(stallPhase), found, int(reconnects()),
      size_t(FUi.Errors.size()));
}

// The real program as a process of its own, on the offscreen platform, ended
// as a logout or a service manager ends it (SIGTERM, which the program takes
// as a close of its window) in the middle of an outage.
struct TCloseCase {
  const char* Name;
  // Prepares the outage; returns the site file the program reads.
  std::function<QString()> Before;
  // True once the program is where the case wants it closed.
  std::function<bool()> Ready;
};

void PrintTo(const TCloseCase& c, std::ostream* os) { *os << c.Name; }

int ConnectionsTo(const QString& db) {
  TTestDbConnection observer{QString()};
  return int(observer.Count("select count(*) from information_schema.processlist where db = '" +
                            db + "'"));
}

// The program's run log of the case being run.
QString GCaseLog;

// The start's error box is up: the start line is written and the box has
// had a moment to come.
bool BoxShown() {
  if (!ReadAll(GCaseLog).contains("程序开始运行")) return false;
  QTest::qWait(1000);
  return true;
}

std::unique_ptr<TSilentServer> GSilent;
std::unique_ptr<TTableLock> GLock;

const TCloseCase GCloseCases[] = {
    {"while_the_connect_hangs",
     [] {
       GSilent = std::make_unique<TSilentServer>(60);
       return SiteFile(QString("127.0.0.1:%1").arg(GSilent->Port()), 300);
     },
     [] { return GSilent->HasWaitingConnection(); }},
    {"while_the_preload_waits_for_a_locked_table",
     [] {
       GLock = std::make_unique<TTableLock>("vlk_work", "db_dict", 60);
       return SiteFile();
     },
     [] { return GLock->HasWaitingStatement("select * from db_dict%"); }},
    {"while_the_detection_hangs",
     [] {
       GSilent = std::make_unique<TSilentServer>(60);
       return SiteFile(QString(), 300, kTimeoutSeconds, GSilent->Port());
     },
     [] { return GSilent->HasWaitingConnection(); }},
    {"while_a_statement_of_the_window_waits_for_a_locked_table",
     [] {
       GLock = std::make_unique<TTableLock>("newcrm", "ct_config", 60);
       return SiteFile(QString(), 3, 30);
     },
     [] { return GLock->HasWaitingStatement(); }},
    {"while_an_error_box_is_open",
     [] {
       // No site file: the start ends in the box saying so, which waits for
       // an answer.
       return TestTempDir() + "/no-such-site.ini";
     },
     [] { return BoxShown(); }},
    {"while_the_server_is_paused", [] { return SiteFile(); },
     [] {
       // Connected and done with the preload: one connection to each
       // database left, for a moment.
       if (ConnectionsTo("vlk_work") != 1 || ConnectionsTo("newcrm") != 1) return false;
       QTest::qWait(1000);
       if (ConnectionsTo("vlk_work") != 1 || ConnectionsTo("newcrm") != 1) return false;
       PauseServer();
       return true;
     }},
};

class TCloseTest : public TOnlineWindowTest, public ::testing::WithParamInterface<TCloseCase> {
 protected:
  void TearDown() override {
    ResumeServer();
    GSilent.reset();
    GLock.reset();
    TOnlineWindowTest::TearDown();
  }
};

TEST_P(TCloseTest, ClosingEndsTheProcessWithinTwoSeconds) {
  const QString data = TestTempDir() + "/close-" + GetParam().Name;
  QDir(data).removeRecursively();
  GCaseLog = data + "/澜岳实业有限公司/青禾/running.log";
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QINGHE_SITE_CONFIG", GetParam().Before());
  env.insert("XDG_DATA_HOME", data);
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QStringLiteral(QINGHE_PROGRAM), {"--skip-upgrade"});
  ASSERT_TRUE(program.waitForStarted(10000));
  const bool ready = QTest::qWaitFor(GetParam().Ready, 30000);
  if (!ready) program.kill();
  ASSERT_TRUE(ready) << "the program never got there";
  QElapsedTimer closing;
  closing.start();
  ::kill(pid_t(program.processId()), SIGTERM);
  const bool ended = program.waitForFinished(20000);
  const qint64 ms = closing.elapsed();
  if (!ended) program.kill();
  ASSERT_TRUE(ended);
  std::printf("[ close    ] %s: %lld ms\n", GetParam().Name, qlonglong(ms));
  EXPECT_LE(ms, 2000) << "closing took " << ms << " ms";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  const QString log = ReadAll(GCaseLog);
  EXPECT_TRUE(log.contains("程序结束运行")) << "the program ended the normal way:\n"
                                            << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, TCloseTest, ::testing::ValuesIn(GCloseCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
