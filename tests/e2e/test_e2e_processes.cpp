// The real program as separate processes on a virtual X display, driven from
// outside as an operator would (xdotool): the filled window photographed for
// a person to look at, and the update path end to end: an administrator
// publishes a newer signed build with --admin, an older copy in a folder
// with blanks, quotes and Chinese in its name finds it, downloads and checks
// it, is replaced by its restart script and comes back as the new build with
// --skip-upgrade.
#include "services/app_runtime.h"
#include "services/app_version.h"
#include "services/site_settings.h"
#include "update/build_signature.h"
#include "update/update_package.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/x_display.h"
#include "tests/support/server_faults.h"
#include "tests/support/test_db.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {
std::string S(const QString& s) { return s.toStdString(); }

// Process ids whose command line is exactly these arguments.
QList<qint64> ProcessesRunning(const QStringList& commandLine) {
  const QMap<qint64, QStringList> running = RunningCommandLines();
  QList<qint64> pids;
  for (auto it = running.begin(); it != running.end(); ++it)
    if (it.value() == commandLine) pids.append(it.key());
  return pids;
}

class ProgramOnADisplay : public TDemoFactoryTest {
 protected:
  void SetUp() override {
    if (VirtualDisplay().Name.isEmpty()) GTEST_SKIP() << "Xvfb did not start";
    TDemoFactoryTest::SetUp();
    FDir = TestTempDir() + "/processes/" +
           QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QDir(FDir).removeRecursively();
    QDir().mkpath(FDir);
  }

  void TearDown() override {
    for (QProcess* p : FStarted) {
      p->kill();
      p->waitForFinished(5000);
      delete p;
    }
    for (qint64 pid : FDetached) ::kill(pid_t(pid), SIGKILL);
    TDemoFactoryTest::TearDown();
  }

  // The environment of a copy: the display, the site file, its own folder.
  QProcessEnvironment Environment(const QString& siteFile, const QString& dataHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", VirtualDisplay().Name);
    env.remove("QT_QPA_PLATFORM");
    env.insert("QINGHE_SITE_CONFIG", siteFile);
    env.insert("XDG_DATA_HOME", dataHome);
    return env;
  }

  QProcess* Start(const QString& program, const QStringList& args,
                  const QProcessEnvironment& env) {
    auto* p = new QProcess;
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, args);
    EXPECT_TRUE(p->waitForStarted(10000)) << S(program);
    FStarted.append(p);
    return p;
  }

  // Asks the window to close as its caption's button does and waits up to
  // waitMs for the program to end: the milliseconds it took, or -1 when it
  // is still running. what names the case in the printed line.
  qint64 CloseAndWait(QProcess* p, const QString& window, int waitMs, const char* what) {
    QElapsedTimer closing;
    closing.start();
    if (!AskToClose(window)) return -1;
    const bool ended = p->state() == QProcess::NotRunning || p->waitForFinished(waitMs);
    const qint64 ms = closing.elapsed();
    if (!ended) return -1;
    std::printf("[ close    ] the window manager's close %s: %lld ms\n", what, qlonglong(ms));
    return ms;
  }
  QString RunLogText() const { return ReadText(FDir + "/xdg/澜岳实业有限公司/青禾/running.log"); }

  // The test server's site file with the site's update key, in FDir.
  QString SiteFileWithKey(const QByteArray& publicKey) {
    return WriteSiteFileWithKey(FDir + "/site.ini", publicKey);
  }

  // The copy asks with a box ("发现版本，现在更新") before it ends for its
  // restart, answered here; the box may also have gone (answered) before it
  // is seen, and the copy ends all the same.
  void AnswerTheUpdateBox(QProcess* copy) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000 && copy->state() == QProcess::Running) {
      const QString box = XDo({"search", "--onlyvisible", "--name", "^青禾$"});
      if (!box.isEmpty()) {
        PressReturnIn(box.split('\n').first());
        break;
      }
      QTest::qWait(200);
    }
  }

  QString FDir;
  QList<QProcess*> FStarted;
  QList<qint64> FDetached;
};
}  // namespace

TEST_F(ProgramOnADisplay, FilledWindowScreenshot) {
  QProcess* p = Start(QStringLiteral(QINGHE_PROGRAM), {},
                      Environment(TestServer().SiteFile, FDir + "/xdg"));
  const QString window = WaitForWindow("^青禾【");
  ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
  // Connected once the status line says so; the look-up needs the registry.
  QTest::qWait(1500);
  XDo({"windowfocus", "--sync", window});
  XDo({"type", "--delay", "40", "12"});
  XDo({"key", "Return"});
  QTest::qWait(1500);
  // "刷新预览" sits at the bottom-left of the 980 x 650 window.
  XDo({"mousemove", "--window", window, "50", "614", "click", "1"});
  QTest::qWait(800);
  const QString shot = QStringLiteral(QINGHE_BINARY_DIR "/artefacts/e2e-window.png");
  ASSERT_TRUE(Screenshot(shot));
  EXPECT_GT(QFileInfo(shot).size(), 20000) << "the screenshot " << S(shot) << " is (nearly) empty";
  EXPECT_EQ(p->state(), QProcess::Running) << "the program must still be running";
  // The window's own run log says it connected.
  EXPECT_TRUE(ReadText(FDir + "/xdg/澜岳实业有限公司/青禾/running.log").contains("程序开始运行"));
}

// The window manager and the task bar show the icon the window sets
// (_NET_WM_ICON) instead of a generic one.
TEST_F(ProgramOnADisplay, WindowCarriesItsIconForTheTaskBar) {
  Start(QStringLiteral(QINGHE_PROGRAM), {"--skip-upgrade"},
        Environment(TestServer().SiteFile, FDir + "/xdg"));
  const QString window = WaitForWindow("^青禾【");
  ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
  const QString icon = XProperty(window, "_NET_WM_ICON");
  EXPECT_TRUE(icon.startsWith("_NET_WM_ICON(CARDINAL) = ")) << S(icon.left(200));
  // Each size as width, height and its pixels; 16 x 16 among them.
  EXPECT_TRUE(icon.contains("Icon (16 x 16)")) << S(icon.left(200));
}

TEST_F(ProgramOnADisplay, AdministratorPublishesAndAnOlderCopyUpdatesItself) {
  // The site's update key; the newer build is signed with it.
  QByteArray secret, pub;
  TBuildSignature::NewKeyPair(secret, pub);
  const QString siteFile = SiteFileWithKey(pub);
  const QString newerVersion = QStringLiteral("2020-02-06 12:03:04");

  // The administrator's copy: the newer build, signed.
  const QString adminExe = FDir + "/admin/qinghe";
  QDir().mkpath(FDir + "/admin");
  ASSERT_TRUE(QFile::copy(QStringLiteral(QINGHE_NEWER_PROGRAM), adminExe));
  TBuildSignature::Sign(adminExe, secret, "LINUX64", newerVersion);
  const QByteArray published = ReadFileBytes(adminExe);
  QProcess* admin = Start(adminExe, {"--admin"}, Environment(siteFile, FDir + "/xdg-admin"));
  const QString done = WaitForWindow("^青禾$");  // the "上传成功" box
  ASSERT_FALSE(done.isEmpty()) << "no box after publishing";
  TTestDbConnection db("vlk_work");
  EXPECT_EQ(db.Scalar("SELECT app_ver FROM desktop_app_files WHERE app_name = '青禾' AND "
                      "target_OS = 'LINUX64' AND part_no = 0"),
            newerVersion);
  EXPECT_GE(db.Count("SELECT COUNT(*) FROM desktop_app_files"), 2);
  PressReturnIn(done);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(FDir + "/admin/qinghe.zip"); }, 10000))
      << "the upload archive is removed once the box is answered";
  admin->kill();
  admin->waitForFinished(5000);

  // An older copy (this tree's default stamp) in an awkward folder.
  const QString oldDir = FDir + "/客户 端 's $(touch x)";
  QDir().mkpath(oldDir);
  const QString oldExe = oldDir + "/qinghe";
  ASSERT_TRUE(QFile::copy(QStringLiteral(QINGHE_PROGRAM), oldExe));
  QProcess* old = Start(oldExe, {}, Environment(siteFile, FDir + "/xdg-old"));
  AnswerTheUpdateBox(old);
  // waitForFinished says false for a process that has ended already.
  EXPECT_TRUE(old->state() == QProcess::NotRunning || old->waitForFinished(30000))
      << "the older copy did not find the newer build and end for its restart";

  // The script starts the new build on trial from its download; the
  // installed program stays as it was until the new one has passed.
  const QString restarted = WaitForWindow("^青禾【版本：2020-02-06 12:03:04】$", 60000);
  ASSERT_FALSE(restarted.isEmpty()) << "the new build's window";
  EXPECT_FALSE(QFileInfo::exists(oldDir + "/x")) << "nothing in the path was run";
  const QStringList onTrial = QDir(oldDir).entryList(QDir::Files);
  ASSERT_EQ(onTrial.size(), 2) << S(onTrial.join(", "));
  const QString download = onTrial.filter(QRegularExpression("^qinghe\\.newer-[0-9]+$")).value(0);
  ASSERT_FALSE(download.isEmpty()) << S(onTrial.join(", "));
  EXPECT_EQ(ReadFileBytes(oldDir + "/" + download), published);
  EXPECT_EQ(ReadFileBytes(oldExe), ReadFileBytes(QStringLiteral(QINGHE_PROGRAM)))
      << "the installed program is untouched while the new build is on trial";
  QElapsedTimer t;
  t.start();
  QList<qint64> pids;
  while (t.elapsed() < 30000 &&
         (pids = ProcessesRunning({oldDir + "/" + download, "--skip-upgrade"})).isEmpty())
    QTest::qWait(200);
  EXPECT_EQ(pids.size(), 1) << "started once, with --skip-upgrade";
  FDetached.append(pids);
  const QString log = FDir + "/xdg-old/澜岳实业有限公司/青禾/running.log";
  EXPECT_TRUE(ReadText(log).contains("程序开始运行")) << S(ReadText(log));

  // The operator closes it before the 30 s are up: it had shown its window,
  // so it passes, and takes the installed program's place.
  ASSERT_TRUE(AskToClose(restarted));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ProcessesRunning({oldDir + "/" + download, "--skip-upgrade"}).isEmpty(); },
                              30000));
  EXPECT_TRUE(ReadText(log).contains("新版本启动正常，已替换上一版本")) << S(ReadText(log));
  QTest::qWait(1500);
  EXPECT_EQ(ReadFileBytes(oldExe), published) << "the new build took its place";
  EXPECT_EQ(QDir(oldDir).entryList(QDir::Files), QStringList{"qinghe"});
  EXPECT_TRUE(ProcessesRunning({oldExe, "--skip-upgrade"}).isEmpty()) << "nothing started again";
}

// A signed build that exits at once with an error (a library missing on the
// desk): the older copy takes it, its restart script finds that it cannot
// start and puts the older program back, which says so once in its run log
// (and its status line) and does not fetch that build again at its next
// start.
TEST_F(ProgramOnADisplay, ABuildThatCannotStartIsTakenBackAndNotFetchedAgain) {
  QByteArray secret, pub;
  TBuildSignature::NewKeyPair(secret, pub);
  const QString siteFile = SiteFileWithKey(pub);
  const QString broken = QStringLiteral("2020-02-06 12:03:04");
  // Signed and of this runtime, as a release would be; it just cannot run.
  const QString staged = FDir + "/staged/qinghe";
  QDir().mkpath(FDir + "/staged");
  WriteFileBytes(staged, "#!/bin/sh\necho 'qinghe: error while loading shared libraries' >&2\n"
                         "exit 127\n" + RuntimeRecord(RuntimeFingerprint()));
  TBuildSignature::Sign(staged, secret, "LINUX64", broken);
  TTestDbConnection db("vlk_work");
  StoreBuildRows(db, ReadFileBytes(ZipExecutable(staged)), broken, "LINUX64");

  const QString dir = FDir + "/copy";
  QDir().mkpath(dir);
  const QString exe = dir + "/qinghe";
  ASSERT_TRUE(QFile::copy(QStringLiteral(QINGHE_PROGRAM), exe));
  const QByteArray installed = ReadFileBytes(exe);
  const QString log = FDir + "/xdg/澜岳实业有限公司/青禾/running.log";
  const QString failed = QString("新版本 %1 无法启动，已恢复上一版本").arg(broken);
  QProcess* old = Start(exe, {}, Environment(siteFile, FDir + "/xdg"));
  AnswerTheUpdateBox(old);
  EXPECT_TRUE(old->state() == QProcess::NotRunning || old->waitForFinished(30000));

  // The older program is back, started by the script, and says why.
  // This checkout's development build, whose caption says so.
  EXPECT_FALSE(WaitForWindow("^青禾【开发版本：", 60000).isEmpty());
  QList<qint64> pids;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 30000 && (pids = ProcessesRunning({exe, "--skip-upgrade"})).isEmpty())
    QTest::qWait(200);
  ASSERT_EQ(pids.size(), 1) << "the previous program restarted once, with --skip-upgrade";
  FDetached.append(pids);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ReadText(log).contains(failed); }, 30000))
      << S(ReadText(log));
  EXPECT_EQ(ReadText(log).count(failed), 1) << S(ReadText(log));
  EXPECT_EQ(ReadFileBytes(exe), installed) << "the previous program is in place again";
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"qinghe"}) << "nothing else is left";
  Screenshot(QStringLiteral(QINGHE_BINARY_DIR "/artefacts/e2e-build-taken-back.png"));
  ::kill(pid_t(pids[0]), SIGTERM);
  QTest::qWaitFor([&] { return ProcessesRunning({exe, "--skip-upgrade"}).isEmpty(); }, 10000);

  // Its next start finds the same build published and leaves it.
  QProcess* again = Start(exe, {}, Environment(siteFile, FDir + "/xdg"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return ReadText(log).contains(QString("新版本 %1 已被拒绝过（无法启动），不再下载").arg(broken)); },
      60000))
      << S(ReadText(log));
  EXPECT_TRUE(WaitForWindow("^青禾$", 3000).isEmpty()) << "no 发现版本 box";
  EXPECT_EQ(again->state(), QProcess::Running);
  EXPECT_EQ(ReadFileBytes(exe), installed);
}

// The caption's close button while a statement of the window waits for a
// locked table (the pick lists read once connected) ends the program at
// once. Qt's X code counts that close as the operator's input, so the wait
// serves every event and holds the input itself.
TEST_F(ProgramOnADisplay, WindowManagersCloseDuringAStuckStatementEndsTheProgram) {
  TTableLock lock("newcrm", "ct_config", 120);
  QProcess* p = Start(QStringLiteral(QINGHE_PROGRAM), {"--skip-upgrade"},
                      Environment(TestServer().SiteFile, FDir + "/xdg"));
  const QString window = WaitForWindow("^青禾【");
  ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
  ASSERT_TRUE(QTest::qWaitFor([&] { return lock.HasWaitingStatement(); }, 30000))
      << "no statement waits for the locked table";
  // Without the close heard, the statement would give up only after the
  // site's timeout, and its error box would keep the window open.
  ASSERT_GE(CloseAndWait(p, window, 30000, "during a stuck statement"), 0)
      << "still running 30 s after the close";
  EXPECT_EQ(p->exitCode(), 0);
  const QString log = RunLogText();
  EXPECT_FALSE(log.contains("没有响应")) << "the statement ran to its timeout:\n" << S(log);
}

namespace {
// A box that came by itself (the detection's, the connection's) is up and
// the operator closes the main window with its caption's button: the box
// goes and the program ends within two seconds. A modal box would hold that
// close (Qt drops a close request to a window a modal box blocks), and the
// program would go on behind the box, retrying.
struct TUnaskedBoxCase {
  const char* Name;
  // Prepares the case; returns the site file the program reads.
  std::function<QString(const QString& dir)> Before;
};
void PrintTo(const TUnaskedBoxCase& c, std::ostream* os) { *os << c.Name; }

QString SiteFileWithDirectoryPort(const QString& dir, quint16 port) {
  QString text = ReadText(TestServer().SiteFile);
  text.replace(QRegularExpression("(?m)^port=\\d+$"), QString("port=%1").arg(port));
  const QString file = dir + "/site.ini";
  WriteFileBytes(file, text.toUtf8());
  QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
  return file;
}

std::unique_ptr<TClosedPort> GClosedDirectory;

const TUnaskedBoxCase GUnaskedBoxCases[] = {
    {"detection_failed",
     [](const QString& dir) {
       GClosedDirectory = std::make_unique<TClosedPort>();
       return SiteFileWithDirectoryPort(dir, GClosedDirectory->Port());
     }},
    {"loading_after_the_connection_failed",
     [](const QString&) {
       TTestDbConnection db("vlk_work");
       db.Exec("INSERT INTO db_dict(table_name, field_name, data_type, ord) "
               "VALUES ('ct_technology', 'p_unknown_type', '没有这种类型', 999)");
       return TestServer().SiteFile;
     }},
};

class TUnaskedBoxClose : public ProgramOnADisplay,
                         public ::testing::WithParamInterface<TUnaskedBoxCase> {
 protected:
  // A display of its own: after the update test on the same display, the
  // program's box was now and then not mapped within 30 s (not understood;
  // the X server's state that test leaves behind is not this test's).
  void SetUp() override {
    VirtualDisplay().Restart(QSize(1280, 900));
    ProgramOnADisplay::SetUp();
  }
  void TearDown() override {
    ProgramOnADisplay::TearDown();
    GClosedDirectory.reset();
  }
};
}  // namespace

TEST_P(TUnaskedBoxClose, TheWindowManagersCloseEndsTheProgramWithinTwoSeconds) {
  const QString site = GetParam().Before(FDir);
  QProcess* p = Start(QStringLiteral(QINGHE_PROGRAM), {"--skip-upgrade"},
                      Environment(site, FDir + "/xdg"));
  const QString window = WaitForWindow("^青禾【");
  ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
  const QString box = WaitForWindow("^青禾$", 30000);
  ASSERT_FALSE(box.isEmpty()) << "no box came\n" << S(RunLogText());
  QTest::qWait(500);
  const qint64 ms = CloseAndWait(p, window, 10000, GetParam().Name);
  ASSERT_GE(ms, 0) << "still running 10 s after the close, behind its box";
  EXPECT_LE(ms, 2000);
  EXPECT_EQ(p->exitCode(), 0);
  EXPECT_TRUE(RunLogText().contains("程序结束运行")) << S(RunLogText());
}

INSTANTIATE_TEST_SUITE_P(Cases, TUnaskedBoxClose, ::testing::ValuesIn(GUnaskedBoxCases),
                         [](const auto& info) { return std::string(info.param.Name); });
