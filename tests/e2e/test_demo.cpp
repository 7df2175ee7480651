// The demo factory of ./run as a newcomer meets it: scripts/demo.sh started
// the way ./run starts it (same script, the same folders below a home that
// only its owner can enter, the same user), the program connected to it, a
// covering machine's labels printed on the demo's PDF printer, and the PDF
// read back: every label on its page, in its cell.
#include "app/controls.h"
#include "app/main_window.h"
#include "app/program.h"
#include "db/data_module.h"
#include "production/production_caches.h"
#include "services/site_settings.h"
#include "tests/app/cups_queue.h"
#include "tests/app/pdf_labels.h"
#include "tests/app/window_driver.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/x_display.h"
#include "labels/positions.h"
#include "services/app_version.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_ui.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string S(const QString& s) { return s.toStdString(); }

class Demo : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "the demo's own printer needs root (cups-pdf); an ordinary user's demo "
                      "prints on the system's printers";
    FHome = TestTempDir() + "/demo-home";
    QDir(FHome).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(FHome));
    // A home folder as Debian makes it for root: nobody else may enter.
    ASSERT_EQ(::chmod(QFile::encodeName(FHome).constData(), 0700), 0);
    FEnv = QProcessEnvironment::systemEnvironment();
    FEnv.insert("HOME", FHome);
    FEnv.remove("XDG_DATA_HOME");
    FEnv.remove("QINGHE_DEMO_DIR");
    FEnv.remove("QINGHE_SITE_CONFIG");
    // This computer's own printers (a developer's) stay out of it: the
    // demo's printer is the one under test.
    FEnv.insert("CUPS_SERVER", "127.0.0.1:1");
  }

  void TearDown() override {
    P.reset();
    ResetProductionCachesForTest();
    if (!FHome.isEmpty()) {
      RunDemo({"stop"});
      QDir(FHome).removeRecursively();
    }
  }

  // scripts/demo.sh with the newcomer's environment; its standard output
  // (what ./run evaluates) and what it tells the newcomer.
  QString RunDemo(const QStringList& args, QString* told = nullptr) {
    QProcess p;
    p.setProcessEnvironment(FEnv);
    p.start(QStringLiteral(QINGHE_SOURCE_DIR "/scripts/demo.sh"), args);
    EXPECT_TRUE(p.waitForFinished(240000)) << "demo.sh " << S(args.join(' '));
    EXPECT_EQ(p.exitCode(), 0) << "demo.sh " << S(args.join(' '));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    std::cerr << S(err);
    if (told) *told = err;
    return QString::fromUtf8(p.readAllStandardOutput());
  }

  // A shell assignment NAME='value' of the demo's output.
  static QString Assigned(const QString& output, const QString& name) {
    const auto m = QRegularExpression("^" + name + "='([^']*)'$",
                                      QRegularExpression::MultilineOption)
                       .match(output);
    return m.hasMatch() ? m.captured(1) : QString();
  }

  QString FHome;
  QProcessEnvironment FEnv;
  TTestUi Ui;
  std::unique_ptr<TProgram> P;
};
}  // namespace

TEST_F(Demo, PrintsRealLabelsOnItsOwnPrinter) {
  QString told;
  const QString out = RunDemo({"start", QStringLiteral(QINGHE_BINARY_DIR)}, &told);
  const QString site = Assigned(out, "QINGHE_SITE_CONFIG");
  const QString cups = Assigned(out, "CUPS_SERVER");
  // Where the newcomer is told to look for the printed PDFs.
  const QString pdfDir =
      QRegularExpression("PDFs go to (\\S+)").match(told).captured(1);
  ASSERT_FALSE(site.isEmpty()) << S(out);
  ASSERT_FALSE(cups.isEmpty()) << "no printer here, so the demo brings its own: " << S(out);
  ASSERT_FALSE(pdfDir.isEmpty()) << S(out);

  // As ./run starts the program: the demo's site file and printer server,
  // the newcomer's own configuration folder.
  qputenv("HOME", FHome.toUtf8());
  qunsetenv("XDG_DATA_HOME");
  qputenv("QINGHE_SITE_CONFIG", site.toUtf8());
  qputenv("CUPS_SERVER", cups.toUtf8());  // before anything here asks for printers
  ReloadSiteSettings();
  ResetProductionCachesForTest();
  P = std::make_unique<TProgram>();
  TfmMain& w = P->MainWindow();
  TWindowActions a(&w);
  w.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.ConnectAttemptDone(); }, 60000));
  ASSERT_TRUE(w.AppDbConnected()) << S(w.StatusText()) << " " << S(Ui.Errors.join('|'));
  ASSERT_TRUE(QTest::qWaitFor([] { return !fmDM->ConnectingThreadRunning(); }, 60000));

  TypeAndEnter(w.leBFMachineNum, "12");
  ASSERT_EQ(w.lbxSpindleNum->count(), 288) << S(Ui.Errors.join('|'));
  const int printer = w.cbxPrinters->findText("qinghe-pdf");
  ASSERT_GE(printer, 0) << "the demo's printer is installed";
  w.cbxPrinters->setCurrentIndex(printer);
  const QStringList before = TCupsQueue::OutFiles(pdfDir);
  a.Click(w.sbtPrint);
  ASSERT_TRUE(Ui.Errors.isEmpty()) << S(Ui.Errors.join('|'));
  const QString file = TCupsQueue::WaitForNewOutput(before, pdfDir);
  ASSERT_FALSE(file.isEmpty()) << "the demo's printer wrote no PDF into " << S(pdfDir);

  const TPdfLabels pdf(file);
  ASSERT_TRUE(pdf.Error().isEmpty()) << S(pdf.Error());
  ASSERT_EQ(pdf.PageCount(), 36) << "288 labels, 8 a sheet";
  const QRectF sheet = TCupsQueue::SheetOnPage("qinghe-pdf");
  for (int page = 0; page < 36; ++page) {
    const int first = (35 - page) * 8;  // the last sheet comes out first
    QStringList expected;
    for (int i = first; i < first + 8; ++i) expected.append(w.lbxSpindleNum->item(i)->text());
    ASSERT_EQ(pdf.Cells(page, 2, 4, sheet), expected) << "page " << page << ": "
                                                      << S(pdf.Text(page));
  }
}

// ---- ./run as an ordinary user ----

namespace {
// A command's standard output; its exit code in *code.
QString RunCommand(const QString& program, const QStringList& args, int* code = nullptr,
            QString* err = nullptr, int timeoutMs = 240000) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
  }
  if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  const QString e = QString::fromUtf8(p.readAllStandardError());
  if (err) *err = e;
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The ordinary account of scripts/testuser.sh and a copy of what ./run uses
// (the scripts, the schema and the sample factory, the program and
// qinghe-sign) where that account may read it: the checkout may lie in a
// home folder closed to others. The program's folder is the account's own,
// as a checkout of its own would be (the demo signs the program in place).
class OrdinaryUserDemo : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "making and becoming another account needs root";
    int code = 0;
    const QStringList account =
        RunCommand(QStringLiteral(QINGHE_SOURCE_DIR "/scripts/testuser.sh"), {}, &code)
            .trimmed()
            .split(' ');
    ASSERT_EQ(code, 0);
    ASSERT_EQ(account.size(), 2);
    FUser = account[0];
    FHome = account[1];
    FStage = RunCommand("mktemp", {"-d", "/var/tmp/qinghe-run-test.XXXXXX"}).trimmed();
    ASSERT_FALSE(FStage.isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(FStage).constData(), 0755), 0);
    const QString src = QStringLiteral(QINGHE_SOURCE_DIR), bin = QStringLiteral(QINGHE_BINARY_DIR);
    ASSERT_TRUE(QDir().mkpath(FStage + "/db") && QDir().mkpath(FStage + "/resources") &&
                QDir().mkpath(FStage + "/build/app") && QDir().mkpath(FStage + "/build/update"));
    RunCommand("cp", {"-r", src + "/scripts", FStage + "/"}, &code);
    ASSERT_EQ(code, 0);
    RunCommand("cp", {"-r", src + "/db/schema", FStage + "/db/"}, &code);
    ASSERT_EQ(code, 0);
    RunCommand("cp", {"-r", src + "/resources/demo", FStage + "/resources/"}, &code);
    ASSERT_EQ(code, 0);
    RunCommand("cp", {bin + "/app/qinghe", FStage + "/build/app/"}, &code);
    ASSERT_EQ(code, 0);
    RunCommand("cp", {bin + "/update/qinghe-sign", FStage + "/build/update/"}, &code);
    ASSERT_EQ(code, 0);
    RunCommand("chown", {"-R", FUser + ":", FStage + "/build"}, &code);
    ASSERT_EQ(code, 0);
    // A first start: no demo left running by an earlier run, no settings,
    // no run log.
    if (QFileInfo::exists(FHome + "/.local/share/qinghe-demo"))
      AsUser({FStage + "/scripts/demo.sh", "stop"});
    for (const char* sub : {".local", ".config", ".cache"})
      QDir(FHome + "/" + sub).removeRecursively();
  }

  void TearDown() override {
    if (FProgram.state() != QProcess::NotRunning) {
      FProgram.terminate();  // the program takes SIGTERM as a close
      if (!FProgram.waitForFinished(10000)) {
        FProgram.kill();
        FProgram.waitForFinished();
      }
    }
    if (!FStage.isEmpty()) {
      // ./run --stop
      AsUser({FStage + "/scripts/demo.sh", "stop"});
      QDir(FStage).removeRecursively();
    }
  }

  // The environment of an ordinary login without a locale: LANG unset, the
  // PATH of an ordinary user (no /usr/sbin).
  QStringList UserCommand(const QStringList& command, const QStringList& extraEnv = {}) const {
    QStringList args = {"-u", FUser, "--", "env", "-i", "HOME=" + FHome, "USER=" + FUser,
                        "LOGNAME=" + FUser, "SHELL=/bin/sh", "PATH=/usr/local/bin:/usr/bin:/bin"};
    return args + extraEnv + command;
  }
  QString AsUser(const QStringList& command, int* code = nullptr, QString* err = nullptr) {
    if (command.value(0).isEmpty()) return QString();
    return RunCommand("runuser", UserCommand(command), code, err);
  }
  // A statement on the demo's server, as its root over the socket, in utf8mb4.
  QString DemoSql(const QString& sql) {
    return RunCommand("mariadb", {"--defaults-file=" + FHome + "/.local/share/qinghe-demo/db/client.cnf",
                           "--default-character-set=utf8mb4", "-N", "-e", sql})
        .trimmed();
  }

  QString FUser, FHome, FStage;
  QProcess FProgram;
};
}  // namespace

// The newcomer's ./run, without root and without a locale: the demo starts
// (mariadbd found outside the user's PATH), its data loads in utf8mb4, the
// program (started by the same script ./run ends in) looks BF 12 up and
// prints its 288 labels on the demo's own queue; the screen is kept in the
// build's artefacts.
TEST_F(OrdinaryUserDemo, RunsTheDemoAndPrintsMachine12OnItsQueue) {
  const QString display = VirtualDisplay().Name;
  ASSERT_FALSE(display.isEmpty()) << "no Xvfb";
  FProgram.setProcessChannelMode(QProcess::MergedChannels);
  FProgram.start("runuser", UserCommand({FStage + "/scripts/start.sh", FStage + "/build"},
                                        {"DISPLAY=" + display}));
  // The demo runs this checkout's development build, whose caption says so
  // and when it was built. Found by that time: without a locale the program
  // gives the window manager its caption (WM_NAME) as compound text, in
  // which only the ASCII part reads as written.
  const QString window =
      WaitForWindow(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}"), 240000);
  ASSERT_FALSE(window.isEmpty()) << S(QString::fromUtf8(FProgram.readAll()))
                                 << "\nwindows on the display: "
                                 << S(XDo({"search", "--name", ".", "getwindowname", "%@"}));

  // A second ./run while the program is open says so and what to do, and
  // leaves the program and the demo as they are.
  {
    QProcess second;
    second.start("runuser", UserCommand({FStage + "/scripts/start.sh", FStage + "/build"},
                                        {"DISPLAY=" + display}));
    ASSERT_TRUE(second.waitForFinished(120000));
    const QString err = QString::fromUtf8(second.readAllStandardError());
    EXPECT_EQ(second.exitCode(), 1) << S(err);
    EXPECT_TRUE(err.contains("青禾 of this build is still running (process ")) << S(err);
    EXPECT_TRUE(err.contains("Close its window")) << S(err);
    EXPECT_FALSE(err.contains("Text file busy")) << S(err);
    EXPECT_FALSE(err.contains("--stop")) << "no advice that removes the demo: " << S(err);
    EXPECT_EQ(FProgram.state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo::exists(FHome + "/.local/share/qinghe-demo/site.ini"));
  }

  // Loaded as UTF-8 text whatever the locale: 包覆机, not mojibake.
  EXPECT_EQ(S(DemoSql("SELECT machine_class FROM vlk_work.machines WHERE machine_num = 'BF12'")),
            "包覆机");
  // Connected, and the start's loading of the registry has added the ERP's
  // machines (BF402 is the ERP's only).
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return DemoSql("SELECT COUNT(*) FROM vlk_work.machines WHERE machine_num = 'BF402'") == "1"; },
      60000))
      << S(QString::fromUtf8(FProgram.readAll()));

  // The number box has the focus at start.
  XDo({"windowfocus", "--sync", window});
  XDo({"key", "--window", window, "ctrl+a"});
  XDo({"type", "--window", window, "--delay", "50", "12"});
  XDo({"key", "--window", window, "Return"});
  QTest::qWait(2000);
  EXPECT_TRUE(Screenshot(QStringLiteral(QINGHE_BINARY_DIR "/artefacts/run-ordinary-user-bf12.png")));

  const QString pdfDir = ReadText(FHome + "/.local/share/qinghe-demo/cups-dir").trimmed() + "/out";
  const QStringList before = TCupsQueue::OutFiles(pdfDir);
  XDo({"key", "--window", window, "ctrl+p"});
  const QString file = TCupsQueue::WaitForNewOutput(before, pdfDir);
  ASSERT_FALSE(file.isEmpty()) << "nothing printed into " << S(pdfDir) << ": "
                               << S(QString::fromUtf8(FProgram.readAll()));
  const TPdfLabels pdf(file);
  ASSERT_TRUE(pdf.Error().isEmpty()) << S(pdf.Error());
  ASSERT_EQ(pdf.PageCount(), 36) << "288 labels, 8 a sheet";
  TCoveredRange all;
  all.SideL = all.SideR = all.LayerUpper = all.LayerLower = true;
  all.EndJ = 9;
  const QStringList names = BuildCoveredNames("12", 288, all);
  ASSERT_EQ(names.size(), 288);
  for (int page : {0, 17, 35}) {
    const int first = (35 - page) * 8;  // the last sheet comes out first
    const QString text = pdf.Text(page);
    for (int i = first; i < first + 8; ++i)
      EXPECT_TRUE(text.contains(names[i] + "@")) << "page " << page << " lacks " << S(names[i]);
    EXPECT_TRUE(text.contains("K1234")) << S(text);
  }

  // ./run --stop removes the queue's PDFs with the rest.
  FProgram.terminate();
  EXPECT_TRUE(FProgram.waitForFinished(10000));
  int code = -1;
  AsUser({FStage + "/scripts/demo.sh", "stop"}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_FALSE(QFileInfo::exists(FHome + "/.local/share/qinghe-demo"));
}

// When the demo cannot start, ./run says why and what to do, and does not
// start a program that would have no database and no printer.
TEST_F(OrdinaryUserDemo, RunStopsWhenTheDemoCannotStart) {
  int code = 0;
  QString err;
  // A demo folder the account cannot make.
  QProcess p;
  p.start("runuser", UserCommand({FStage + "/scripts/start.sh", FStage + "/build"},
                                 {"QINGHE_DEMO_DIR=/proc/qinghe-demo", "QT_QPA_PLATFORM=offscreen"}));
  ASSERT_TRUE(p.waitForFinished(120000));
  code = p.exitCode();
  err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_NE(code, 0);
  EXPECT_TRUE(err.contains("run: the demo factory did not start")) << S(err);
  EXPECT_TRUE(err.contains("./run --stop")) << S(err);
  EXPECT_TRUE(err.contains("QINGHE_SITE_CONFIG")) << S(err);
}
