// The Windows build of the program (qinghe.exe, cross-built) under Wine on a
// virtual X display, driven from outside as an operator would, against the
// Linux test servers: it connects to the demo factory, looks a covering
// machine up, prints through the Windows print system to the cups-pdf queue,
// and updates itself from a build published for "WIN32" through its batch
// file, in a folder whose name is full of the command interpreter's syntax.
// Run by windows/test.sh with QINGHE_WINDOWS_BUILD naming the cross build.
#include "db/database_error.h"
#include "services/app_runtime.h"
#include "update/build_signature.h"
#include "update/update_package.h"
#include "tests/app/cups_queue.h"
#include "tests/app/pdf_labels.h"
#include "tests/db/fake_mysql_server.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/x_display.h"
#include "tests/support/server_faults.h"
#include "tests/support/test_db.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {
std::string S(const QString& s) { return s.toStdString(); }

const QString kOlderVersion = QStringLiteral("2020-02-06 12:03:03");
const QString kNewerVersion = QStringLiteral("2020-02-06 12:03:04");

QString WindowsBuild() { return qEnvironmentVariable("QINGHE_WINDOWS_BUILD"); }

QString WineRun() { return QStringLiteral(QINGHE_SOURCE_DIR "/windows/wine-run.sh"); }

QString WinePrefix() {
  const QString prefix = qEnvironmentVariable("WINEPREFIX");
  if (!prefix.isEmpty()) return prefix;
  QString cache = qEnvironmentVariable("QINGHE_WINDOWS_CACHE");
  if (cache.isEmpty()) cache = QDir::homePath() + "/.cache/qinghe-windows";
  return cache + "/wineprefix";
}

// %LOCALAPPDATA%\澜岳实业有限公司\青禾\ of Wine's user, seen from Linux.
QString WineConfigDir() {
  const passwd* pw = getpwuid(getuid());
  return WinePrefix() + "/drive_c/users/" + QString::fromLocal8Bit(pw ? pw->pw_name : "root") +
         "/AppData/Local/澜岳实业有限公司/青禾/";
}

// The command lines of the running Windows programs named qinghe.exe that
// hold `argument`, as Wine shows them in /proc.
QStringList RunningWith(const QString& argument) {
  QStringList found;
  for (const QStringList& line : RunningCommandLines()) {
    // Wine may show the Windows command line as one argument.
    const QStringList args = line.join(' ').split(' ', Qt::SkipEmptyParts);
    const bool program = std::any_of(args.begin(), args.end(),
                                     [](const QString& a) { return a.endsWith("qinghe.exe"); });
    if (program && args.contains(argument)) found.append(args.join(' '));
  }
  return found;
}

// Ends every program of the prefix and its server.
void EndWineSession() {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("WINEPREFIX", WinePrefix());
  p.setProcessEnvironment(env);
  p.start("wineserver", {"-k"});
  p.waitForFinished(30000);
  p.start("wineserver", {"-w"});
  p.waitForFinished(30000);
}

// The update files in a program folder: downloads and a previous program.
QStringList UpdateFilesIn(const QString& folder) {
  return QDir(folder).entryList({"qinghe.newer*", "qinghe.previous*", "qinghe.zip"}, QDir::Files);
}

// C:\ProgramData of Wine's Windows programs, seen from Linux.
QString WineProgramData() { return WinePrefix() + "/drive_c/ProgramData"; }

// A Linux path as Wine's Windows programs name it.
QString WindowsPath(const QString& path) { return "Z:" + QString(path).replace('/', '\\'); }

// Runs a command to its end; false (with its output in the failure) when it
// fails.
bool RunToEnd(const QString& program, const QStringList& args, const QProcessEnvironment& env,
              int timeoutMs = 300000) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  const bool ok = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit &&
                  p.exitCode() == 0;
  EXPECT_TRUE(ok) << S(program) << " " << S(args.join(' ')) << ":\n"
                  << p.readAll().toStdString();
  return ok;
}

// One page of a PDF as a grey image, 150 dots per inch.
QImage RenderPage(const QString& pdf, int page) {
  const QString stem = TestTempDir() + "/wine/page";
  QProcess p;
  p.start("pdftoppm", {"-f", QString::number(page), "-l", QString::number(page), "-r", "150",
                       "-gray", "-singlefile", pdf, stem});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QImage();
  return QImage(stem + ".pgm");
}

// 打印 from the keyboard (Ctrl+P) in the window that has it, wherever the
// window was placed: the queue's new PDF, or empty text.
QString PrintFromTheKeyboard() {
  const QStringList before = TCupsQueue::OutFiles();
  XDo({"key", "ctrl+p"});
  return TCupsQueue::WaitForNewOutput(before);
}

// Dark dots inside the rectangle.
int InkIn(const QImage& image, const QRect& rect) {
  int n = 0;
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) ++n;
  return n;
}

class WindowsProgramUnderWine : public TDemoFactoryTest {
 protected:
  void SetUp() override {
    if (WindowsBuild().isEmpty()) GTEST_SKIP() << "QINGHE_WINDOWS_BUILD is not set";
    if (VirtualDisplay().Name.isEmpty()) GTEST_SKIP() << "Xvfb did not start";
    TDemoFactoryTest::SetUp();
    FDir = TestTempDir() + "/wine/" +
           QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QDir(FDir).removeRecursively();
    QDir().mkpath(FDir);
    // A fresh Wine session, on this display (Wine keeps its first display
    // for as long as its server runs).
    EndWineSession();
    // Every test starts as a fresh operator of this computer.
    QDir(WineConfigDir()).removeRecursively();
    QDir().mkpath(WineConfigDir());
  }

  void TearDown() override {
    // Ends every program of the prefix, the restarted ones included.
    EndWineSession();
    if (!FMachineWideSite.isEmpty()) QFile::remove(FMachineWideSite);
    for (QProcess* p : FStarted) {
      p->waitForFinished(10000);
      delete p;
    }
    TDemoFactoryTest::TearDown();
  }

  // A program folder as the installer leaves it: the executable, the DLLs
  // and plugins beside it, and the site file only its owner may change
  // (none beside it without one).
  QString Install(const QString& folder, const QString& executable, const QString& siteFile) {
    QDir().mkpath(folder);
    EXPECT_TRUE(RunToEnd(QStringLiteral(QINGHE_SOURCE_DIR "/windows/deploy.sh"), {folder},
                         Environment()));
    QFile::remove(folder + "/qinghe.exe");
    EXPECT_TRUE(QFile::copy(executable, folder + "/qinghe.exe")) << S(executable);
    QFile::remove(folder + "/site.ini");
    if (siteFile.isEmpty()) return folder + "/qinghe.exe";
    EXPECT_TRUE(QFile::copy(siteFile, folder + "/site.ini"));
    QProcessEnvironment withLibraries = Environment();
    withLibraries.remove("QINGHE_WINE_NO_PATH");  // the helper is no installed program
    EXPECT_TRUE(RunToEnd(WineRun(), {WindowsBuild() + "/tests/windows/make_private.exe",
                                     WindowsPath(folder + "/site.ini")},
                         withLibraries));
    return folder + "/qinghe.exe";
  }

  // Every Windows program of the test, helpers included: the first one
  // starts Wine's desktop, which must be on the virtual display.
  QProcessEnvironment Environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", VirtualDisplay().Name);
    env.remove("QT_QPA_PLATFORM");
    env.remove("QINGHE_SITE_CONFIG");
    // An installed folder carries every DLL itself.
    env.insert("QINGHE_WINE_NO_PATH", "1");
    return env;
  }

  QProcess* Start(const QString& executable, const QStringList& args = {}) {
    auto* p = new QProcess;
    p->setProcessEnvironment(Environment());
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(WineRun(), QStringList{executable} + args);
    EXPECT_TRUE(p->waitForStarted(10000));
    FStarted.append(p);
    return p;
  }

  // The site file of the test server with the update key given.
  QString SiteFileWithKey(const QByteArray& publicKey) {
    return WriteSiteFileWithKey(FDir + "/site.ini", publicKey);
  }

  // The main window of that version; when it does not come, what the
  // display shows instead, kept for a person to look at.
  QString MainWindow(const QString& version) {
    // The build of this checkout has no stamp of its own and calls itself a
    // development build; the builds the tests stamp show their stamp.
    const QString caption = version == kOlderVersion
                                ? QStringLiteral("^青禾【开发版本：")
                                : "^青禾【版本：" + QRegularExpression::escape(version) + "】$";
    const QString window = WaitForWindow(caption, 120000);
    if (window.isEmpty()) {
      Screenshot(QStringLiteral(QINGHE_BINARY_DIR "/artefacts/wine-no-window.png"));
      ADD_FAILURE() << "windows on the display: "
                    << S(XDo({"search", "--name", ".", "getwindowname", "%@"}));
    }
    return window;
  }

  // Waits for the run log of Wine's user to hold `text`.
  bool RunLogSays(const QString& text, int timeoutMs = 120000) {
    return QTest::qWaitFor(
        [&] { return ReadText(WineConfigDir() + "running.log").contains(text); }, timeoutMs);
  }

  QString FDir;
  QString FMachineWideSite;  // removed again at the end
  QList<QProcess*> FStarted;
};

// The build with its runtime record changed in place (as many bytes as
// before, so the program still loads): what a build linked against another
// Qt names.
QByteArray WithAnotherRuntime(const QByteArray& build) {
  QByteArray bytes = build;
  const qsizetype record = bytes.indexOf("QINGHE-RUNTIME{");
  const qsizetype qt = bytes.indexOf("qt-6.", record);
  EXPECT_TRUE(record >= 0 && qt > record && qt < bytes.indexOf('}', record))
      << "no runtime record naming Qt in the build";
  if (qt > 0) bytes.replace(qt, 8, "qt-9.9.9");
  return bytes;
}
}  // namespace

TEST_F(WindowsProgramUnderWine, LooksUpAMachineAndPrintsThroughWindowsPrinting) {
  ASSERT_TRUE(TCupsQueue::UseServer()) << S(TCupsQueue::Unavailable());
  // The printer the operator chose last time: the queue, as Wine names it.
  WriteFileBytes(WineConfigDir() + "青禾.cfg", "打印机=qinghe-pdf\r\n");
  const QString exe = Install(FDir + "/青禾", WindowsBuild() + "/app/qinghe.exe",
                              TestServer().SiteFile);
  QProcess* p = Start(exe);
  const QString window = MainWindow(kOlderVersion);
  ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
  // The run log in %LOCALAPPDATA% says the program started there.
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return ReadText(WineConfigDir() + "running.log").contains("程序开始运行"); }, 30000))
      << S(ReadText(WineConfigDir() + "running.log"));
  // The look-up needs the registry, which the connection loads.
  QTest::qWait(5000);
  XDo({"windowfocus", "--sync", window});
  XDo({"type", "--delay", "60", "12"});
  XDo({"key", "Return"});
  QTest::qWait(3000);
  const QString shot = QStringLiteral(QINGHE_BINARY_DIR "/artefacts/wine-window.png");
  ASSERT_TRUE(Screenshot(shot));
  EXPECT_GT(QFileInfo(shot).size(), 20000) << "the screenshot " << S(shot) << " is (nearly) empty";

  const QString file = PrintFromTheKeyboard();
  ASSERT_FALSE(file.isEmpty()) << "no PDF from the queue";
  // Wine's PostScript driver writes the text as glyphs without their
  // characters and puts any paper size on A4 (see windows/test.sh), so the
  // pages are checked by their ink: BF 12's 288 positions are 36 sheets of
  // 2 x 4, each at the top-left of its page (the offsets are 0).
  TPdfLabels pdf(file);
  ASSERT_TRUE(pdf.Error().isEmpty()) << S(pdf.Error());
  ASSERT_EQ(pdf.PageCount(), 36);
  for (int page : {1, 18, 36}) {
    SCOPED_TRACE(page);
    const QImage image = RenderPage(file, page);
    ASSERT_FALSE(image.isNull());
    // The sheet is 100 x 25 mm: 4 x 2 cells of 25 x 12.5 mm.
    const double dotsPerMm = image.width() / 210.0;
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 4; ++col) {
        const QRect cell(int((col * 25 + 2) * dotsPerMm), int((row * 12.5 + 1) * dotsPerMm),
                         int(21 * dotsPerMm), int(10.5 * dotsPerMm));
        EXPECT_GT(InkIn(image, cell), 30) << "a label in cell " << row << "," << col;
      }
    EXPECT_EQ(InkIn(image, QRect(0, int(30 * dotsPerMm), image.width(), image.height())), 0)
        << "nothing below the sheet";
    EXPECT_EQ(InkIn(image, QRect(int(105 * dotsPerMm), 0, image.width(), image.height())), 0)
        << "nothing right of the sheet";
  }
  EXPECT_EQ(p->state(), QProcess::Running) << "the program must still be running";
}

TEST_F(WindowsProgramUnderWine, OlderCopyUpdatesItselfInAnAwkwardFolderAndRefusesATamperedBuild) {
  QByteArray secret, pub;
  TBuildSignature::NewKeyPair(secret, pub);
  const QString siteFile = SiteFileWithKey(pub);

  // The administrator's copy: the newer build, signed for Windows,
  // publishes itself.
  const QString adminExe =
      Install(FDir + "/admin", WindowsBuild() + "/tests/windows/qinghe_e2e_newer.exe", siteFile);
  TBuildSignature::Sign(adminExe, secret, "WIN32", kNewerVersion);
  const QByteArray published = ReadFileBytes(adminExe);
  QProcess* admin = Start(adminExe, {"--admin"});
  const QString done = WaitForWindow("^青禾$", 120000);  // "上传成功"
  ASSERT_FALSE(done.isEmpty()) << "no box after publishing";
  TTestDbConnection db("vlk_work");
  EXPECT_EQ(db.Scalar("SELECT app_ver FROM desktop_app_files WHERE app_name = '青禾' AND "
                      "target_OS = 'WIN32' AND part_no = 0"),
            kNewerVersion);
  PressReturnIn(done);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(FDir + "/admin/qinghe.zip"); },
                              10000))
      << "the upload archive is removed once the box is answered";
  admin->kill();
  EndWineSession();

  // An older copy in a folder whose name cmd would read as syntax.
  const QString oldDir = FDir + "/客户 端 & mkdir pwned ^ %TEMP% ! ( ) 'x'";
  const QString oldExe = Install(oldDir, WindowsBuild() + "/app/qinghe.exe", siteFile);
  QProcess* old = Start(oldExe);
  const QString found = WaitForWindow("^青禾$", 120000);  // "发现版本，现在更新"
  ASSERT_FALSE(found.isEmpty()) << "the older copy did not find the newer build";
  PressReturnIn(found);
  EXPECT_TRUE(old->waitForFinished(60000)) << "the older copy ends for its restart";

  // The batch file starts the new build on trial from its download; the
  // installed program stays as it was until the new one has passed.
  EXPECT_FALSE(MainWindow(kNewerVersion).isEmpty()) << "the new build's window";
  EXPECT_FALSE(QFileInfo::exists(oldDir + "/pwned")) << "nothing in the path was run";
  EXPECT_TRUE(QTest::qWaitFor([] { return !RunningWith("--skip-upgrade").isEmpty(); }, 30000))
      << "started with --skip-upgrade";
  const QStringList onTrial =
      UpdateFilesIn(oldDir).filter(QRegularExpression("^qinghe\\.newer-[0-9]+\\.exe$"));
  EXPECT_EQ(onTrial.size(), 1) << S(UpdateFilesIn(oldDir).join(", "));
  EXPECT_EQ(ReadFileBytes(oldDir + "/" + onTrial.value(0)), published);
  EXPECT_NE(ReadFileBytes(oldExe), published) << "the installed program is untouched on trial";
  // Closed by its operator after its window showed, it has passed: it moves
  // its running file over the installed program.
  QProcessEnvironment helper = Environment();
  helper.remove("QINGHE_WINE_NO_PATH");
  ASSERT_TRUE(RunToEnd(WineRun(), {WindowsBuild() + "/tests/windows/post_close.exe"}, helper));
  EXPECT_TRUE(QTest::qWaitFor([] { return RunningWith("--skip-upgrade").isEmpty(); }, 30000));
  EXPECT_TRUE(RunLogSays("新版本启动正常，已替换上一版本"));
  QTest::qWait(3000);  // the script's end
  EXPECT_EQ(ReadFileBytes(oldExe), published) << "the new build took its place";
  EXPECT_EQ(UpdateFilesIn(oldDir), QStringList());
  EndWineSession();

  // A tampered build: the published one with one byte of its header
  // changed (the link time stamp, so it would still run), stored as the
  // administrator's program would store it.
  QByteArray tampered = published;
  const qint32 peHeader = *reinterpret_cast<const qint32*>(tampered.constData() + 0x3c);
  tampered[peHeader + 8] = char(tampered[peHeader + 8] ^ 0x5a);
  const QString tamperedExe = FDir + "/tampered/qinghe.exe";
  QDir().mkpath(FDir + "/tampered");
  WriteFileBytes(tamperedExe, tampered);
  const QByteArray archive = ReadFileBytes(ZipExecutable(tamperedExe));
  const QString newestVersion = QStringLiteral("2020-02-06 12:03:05");
  db.Exec("DELETE FROM desktop_app_files WHERE target_OS = 'WIN32'");
  db.Exec(QString("INSERT INTO desktop_app_files VALUES ('青禾', 'WIN32', '%1', 0, UNHEX('%2'))")
              .arg(newestVersion, QString::fromLatin1(archive.toHex())));
  // The copy downloads it, finds no valid signature, says so in its run log
  // and starts as it was, without a word to the operator.
  QProcess* again = Start(oldExe);
  EXPECT_FALSE(MainWindow(kNewerVersion).isEmpty()) << "the copy goes on as it was";
  // The check runs once the copy has connected, after its window is shown.
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return ReadText(WineConfigDir() + "running.log").contains("新版本没有有效的签名"); },
      120000))
      << S(ReadText(WineConfigDir() + "running.log"));
  EXPECT_EQ(ReadFileBytes(oldExe), published) << "the tampered build never replaces it";
  EXPECT_EQ(UpdateFilesIn(oldDir), QStringList());
  QTest::qWait(2000);
  EXPECT_EQ(again->state(), QProcess::Running);
}

// A desk replaces only qinghe.exe: a published build of another runtime (a
// newer Qt here) would leave it with a program that cannot start. The copy
// downloads it, finds another runtime in the signed build, says so once in
// its run log and its status line, and goes on as it was.
TEST_F(WindowsProgramUnderWine, RefusesAPublishedBuildOfAnotherRuntime) {
  QByteArray secret, pub;
  TBuildSignature::NewKeyPair(secret, pub);
  const QString siteFile = SiteFileWithKey(pub);
  const QString staged = FDir + "/staged/qinghe.exe";
  QDir().mkpath(FDir + "/staged");
  WriteFileBytes(staged,
                 WithAnotherRuntime(ReadFileBytes(WindowsBuild() + "/tests/windows/qinghe_e2e_newer.exe")));
  TBuildSignature::Sign(staged, secret, "WIN32", kNewerVersion);
  ASSERT_TRUE(RuntimeFingerprintOf(staged).contains("qt-9.9.9"));
  const QByteArray archive = ReadFileBytes(ZipExecutable(staged));
  TTestDbConnection db("vlk_work");
  db.Exec("DELETE FROM desktop_app_files WHERE target_OS = 'WIN32'");
  db.Exec(QString("INSERT INTO desktop_app_files VALUES ('青禾', 'WIN32', '%1', 0, UNHEX('%2'))")
              .arg(kNewerVersion, QString::fromLatin1(archive.toHex())));

  const QString dir = FDir + "/青禾";
  const QString exe = Install(dir, WindowsBuild() + "/app/qinghe.exe", siteFile);
  const QByteArray installed = ReadFileBytes(exe);
  QProcess* p = Start(exe);
  const QString window = MainWindow(kOlderVersion);
  ASSERT_FALSE(window.isEmpty());
  const QString notice = QString("已发布新版本（%1），需要另一套运行库，请管理员用安装程序安装")
                             .arg(kNewerVersion);
  EXPECT_TRUE(RunLogSays(notice)) << S(ReadText(WineConfigDir() + "running.log"));
  QTest::qWait(2000);
  const QString log = ReadText(WineConfigDir() + "running.log");
  EXPECT_EQ(log.count(notice), 1) << S(log);
  EXPECT_TRUE(log.contains("新版本 qt-9.9.9")) << S(log);
  // The status line, for a person to look at.
  Screenshot(QStringLiteral(QINGHE_BINARY_DIR "/artefacts/wine-runtime-refused.png"));
  EXPECT_EQ(ReadFileBytes(exe), installed) << "the installed program stays";
  EXPECT_EQ(UpdateFilesIn(dir), QStringList());
  EXPECT_TRUE(WaitForWindow("^青禾$", 3000).isEmpty()) << "no 发现版本 box";
  EXPECT_EQ(p->state(), QProcess::Running);
}

// A signed build of the desk's runtime that exits at once with an error (a
// DLL it needs is missing): the batch file finds that it cannot start,
// removes it and starts the older program again, which says so once; its
// next start leaves that build where it is.
TEST_F(WindowsProgramUnderWine, ABuildThatCannotStartIsTakenBackAndNotFetchedAgain) {
  QByteArray secret, pub;
  TBuildSignature::NewKeyPair(secret, pub);
  const QString siteFile = SiteFileWithKey(pub);
  const QString dir = FDir + "/客户 端 & ^ %TEMP% ! ( ) 'x'";
  const QString exe = Install(dir, WindowsBuild() + "/app/qinghe.exe", siteFile);
  const QByteArray installed = ReadFileBytes(exe);
  const QString staged = FDir + "/staged/qinghe.exe";
  QDir().mkpath(FDir + "/staged");
  WriteFileBytes(staged, ReadFileBytes(WindowsBuild() + "/tests/windows/cannot_start.exe") +
                             RuntimeRecord(RuntimeFingerprintOf(exe)));
  TBuildSignature::Sign(staged, secret, "WIN32", kNewerVersion);
  const QByteArray archive = ReadFileBytes(ZipExecutable(staged));
  TTestDbConnection db("vlk_work");
  db.Exec("DELETE FROM desktop_app_files WHERE target_OS = 'WIN32'");
  db.Exec(QString("INSERT INTO desktop_app_files VALUES ('青禾', 'WIN32', '%1', 0, UNHEX('%2'))")
              .arg(kNewerVersion, QString::fromLatin1(archive.toHex())));

  QProcess* old = Start(exe);
  const QString found = WaitForWindow("^青禾$", 120000);  // "发现版本，现在更新"
  ASSERT_FALSE(found.isEmpty()) << "the copy did not take the build";
  PressReturnIn(found);
  EXPECT_TRUE(old->waitForFinished(60000)) << "the copy ends for its restart";
  const QString failed = QString("新版本 %1 无法启动，已恢复上一版本").arg(kNewerVersion);
  EXPECT_TRUE(RunLogSays(failed)) << S(ReadText(WineConfigDir() + "running.log"));
  EXPECT_FALSE(MainWindow(kOlderVersion).isEmpty()) << "the older program's window";
  EXPECT_TRUE(QTest::qWaitFor([] { return !RunningWith("--skip-upgrade").isEmpty(); }, 30000))
      << "started again with --skip-upgrade";
  QTest::qWait(2000);
  EXPECT_EQ(ReadText(WineConfigDir() + "running.log").count(failed), 1);
  EXPECT_EQ(ReadFileBytes(exe), installed) << "the older program was never touched";
  EXPECT_EQ(UpdateFilesIn(dir), QStringList());
  Screenshot(QStringLiteral(QINGHE_BINARY_DIR "/artefacts/wine-build-taken-back.png"));
  EndWineSession();

  QProcess* again = Start(exe);
  EXPECT_FALSE(MainWindow(kOlderVersion).isEmpty());
  EXPECT_TRUE(RunLogSays(QString("新版本 %1 已被拒绝过（无法启动），不再下载").arg(kNewerVersion)))
      << S(ReadText(WineConfigDir() + "running.log"));
  EXPECT_TRUE(WaitForWindow("^青禾$", 3000).isEmpty()) << "no 发现版本 box";
  EXPECT_EQ(again->state(), QProcess::Running);
  EXPECT_EQ(ReadFileBytes(exe), installed);
}

// %ProgramData%\qinghe\site.ini that an ordinary account put there decides
// for every account of the computer: the program refuses it by name. Every
// file under Wine belongs to Wine's user, an account the Administrators
// group does not list: the owner an operator's own file has.
TEST_F(WindowsProgramUnderWine, RefusesAMachineWideSiteFileAnOrdinaryAccountOwns) {
  QDir().mkpath(WineProgramData() + "/qinghe");
  FMachineWideSite = WineProgramData() + "/qinghe/site.ini";
  ASSERT_FALSE(QFileInfo::exists(FMachineWideSite)) << "left by someone else";
  WriteFileBytes(FMachineWideSite, ReadFileBytes(TestServer().SiteFile));
  const QString exe = Install(FDir + "/青禾", WindowsBuild() + "/app/qinghe.exe", QString());
  Start(exe);
  ASSERT_FALSE(MainWindow(kOlderVersion).isEmpty()) << "the window comes up without the file";
  EXPECT_TRUE(RunLogSays(
      "站点设置文件 C:\\ProgramData\\qinghe\\site.ini 不是只有管理员才能设置：文件的所有者 "))
      << S(ReadText(WineConfigDir() + "running.log"));
  const QString log = ReadText(WineConfigDir() + "running.log");
  EXPECT_TRUE(log.contains("不是管理员") && log.contains("为安全起见不予使用")) << S(log);
}

// The start never waits on the network: with a directory server that takes
// the connection and never answers, the window comes up and answers the
// system at once, while the detection still waits (for its 15 s).
TEST_F(WindowsProgramUnderWine, TheWindowAnswersWhileTheDetectionHangs) {
  TSilentServer silent(120);
  const QString site = FDir + "/site.ini";
  WriteFileBytes(site,
                 ChangedSiteText({.DirectoryPort = silent.Port(), .ConnectTimeout = 300}).toUtf8());
  const QString exe = Install(FDir + "/青禾", WindowsBuild() + "/app/qinghe.exe", site);
  QElapsedTimer started;
  started.start();
  Start(exe, {"--skip-upgrade"});
  ASSERT_FALSE(MainWindow(kOlderVersion).isEmpty());
  const qint64 shown = started.elapsed();
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent.HasWaitingConnection(); }, 60000));
  EXPECT_FALSE(WaitForWindow("^网络探测器$", 10000).isEmpty()) << "the start says what it waits for";
  // Asked every 400 ms for two seconds, each ask answered within a second.
  QProcessEnvironment helper = Environment();
  helper.remove("QINGHE_WINE_NO_PATH");
  QProcess ask;
  ask.setProcessEnvironment(helper);
  ask.start(WineRun(), {WindowsBuild() + "/tests/windows/window_answers.exe", "5", "400"});
  ASSERT_TRUE(ask.waitForFinished(60000));
  const QString longest = QString::fromLocal8Bit(ask.readAllStandardOutput()).trimmed();
  EXPECT_EQ(ask.exitCode(), 0) << S(longest);
  EXPECT_TRUE(silent.HasWaitingConnection()) << "all of it while the detection still waits";
  std::printf("[ start    ] under Wine, a dropped route: the window shown %lld ms after the "
              "start (Wine's own start included), its longest answer %s ms\n",
              qlonglong(shown), qPrintable(longest));
}

namespace {

// The program closed as its operator closes it (WM_CLOSE to its window, or
// Alt+F4 on the keyboard) while it waits on the network: the close cuts the
// wait, and the figures of the program's end and the process's are printed.
struct TWineCloseCase {
  const char* Name;
  // What the case changes in the test server's site file.
  std::function<TSiteChanges()> Site;
  // True once the program is where the case wants it closed.
  std::function<bool()> Ready;
  bool ByAltF4 = false;
};

void PrintTo(const TWineCloseCase& c, std::ostream* os) { *os << c.Name; }

std::unique_ptr<TSilentServer> GSilent;
std::unique_ptr<TTableLock> GLock;

TSiteChanges LockTheConfigTable() {
  GLock = std::make_unique<TTableLock>("newcrm", "ct_config", 120);
  return TSiteChanges{.ConnectTimeout = 3, .Timeout = 60};
}

bool StatementWaitsForTheLock() { return GLock->HasWaitingStatement(); }

const TWineCloseCase GWineCloseCases[] = {
    {"while_the_detection_hangs",
     [] {
       GSilent = std::make_unique<TSilentServer>(120);
       return TSiteChanges{.DirectoryPort = GSilent->Port(), .ConnectTimeout = 300, .Timeout = 10};
     },
     [] { return GSilent->HasWaitingConnection(); }},
    {"while_the_connect_hangs",
     [] {
       GSilent = std::make_unique<TSilentServer>(120);
       return TSiteChanges{.AppServer = QString("127.0.0.1:%1").arg(GSilent->Port()),
                           .ConnectTimeout = 300,
                           .Timeout = 10};
     },
     [] { return GSilent->HasWaitingConnection(); }},
    {"while_a_statement_of_the_window_waits_for_a_locked_table", &LockTheConfigTable,
     &StatementWaitsForTheLock},
    {"by_alt_f4_while_a_statement_of_the_window_waits_for_a_locked_table", &LockTheConfigTable,
     &StatementWaitsForTheLock, true},
};

class TWineCloseTest : public WindowsProgramUnderWine,
                       public ::testing::WithParamInterface<TWineCloseCase> {
 protected:
  void SetUp() override {
    WindowsProgramUnderWine::SetUp();
    if (IsSkipped()) return;
    // Closing hides windows; without a window manager each hide costs two
    // seconds of Wine's own, which a desk does not pay.
    FWindowManager = std::make_unique<TWindowManager>();
    ASSERT_TRUE(FWindowManager->Running()) << "openbox did not take the display";
  }

  void TearDown() override {
    WindowsProgramUnderWine::TearDown();
    FWindowManager.reset();
    GSilent.reset();
    GLock.reset();
  }

  std::unique_ptr<TWindowManager> FWindowManager;
};

TEST_P(TWineCloseTest, ClosingEndsTheProcessWithinTwoSeconds) {
  const QString site = FDir + "/site.ini";
  WriteFileBytes(site, ChangedSiteText(GetParam().Site()).toUtf8());
  const QString exe = Install(FDir + "/青禾", WindowsBuild() + "/app/qinghe.exe", site);
  QProcess* p = Start(exe, {"--skip-upgrade"});
  const QString window = MainWindow(kOlderVersion);
  ASSERT_FALSE(window.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor(GetParam().Ready, 60000)) << "the program never got there";
  if (GetParam().ByAltF4) {
    XDo({"windowfocus", "--sync", window});
    XDo({"key", "alt+F4"});
  } else {
    QProcessEnvironment helper = Environment();
    helper.remove("QINGHE_WINE_NO_PATH");
    // Timed from the end of the helper that posts WM_CLOSE: starting a Wine
    // process alone takes a second or two here, which a desk does not have.
    ASSERT_TRUE(RunToEnd(WineRun(), {WindowsBuild() + "/tests/windows/post_close.exe"}, helper));
  }
  const QDateTime posted = QDateTime::currentDateTime();
  QElapsedTimer closing;
  closing.start();
  // The waits of the cases last 15 s (detection), 300 s (connect) and 60 s
  // (statement) when nothing cuts them: ending before 10 s is the close's.
  const bool ended = p->waitForFinished(10000);
  const qint64 ms = closing.elapsed();
  ASSERT_TRUE(ended) << "still running " << ms << " ms after the close\n"
                     << S(ReadText(WineConfigDir() + "running.log"));
  // The program's own end is its last run-log line; what comes after it is
  // Wine taking the process down.
  const QString log = ReadText(WineConfigDir() + "running.log");
  QRegularExpressionMatch last;
  for (auto it = QRegularExpression(R"(\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \w+\] 程序结束运行)")
                     .globalMatch(log);
       it.hasNext();)
    last = it.next();
  ASSERT_TRUE(last.hasMatch()) << S(log);
  const qint64 own =
      posted.msecsTo(QDateTime::fromString(last.captured(1), "yyyy-MM-dd hh:mm:ss.zzz"));
  std::printf("[ close    ] under Wine, %s: the program's end %lld ms, the process's %lld ms\n",
              GetParam().Name, qlonglong(own), qlonglong(ms));
  EXPECT_LE(ms, 2000) << "closing took " << ms << " ms";
  EXPECT_EQ(p->exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TWineCloseTest, ::testing::ValuesIn(GWineCloseCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

namespace {
// Display scaling: Wine's LogPixels as Windows sets it for 100, 125 and
// 150 %, on the screens desks with that setting have.
struct TScaleCase {
  const char* Name;
  int LogPixels;
  QSize Screen;
};
void PrintTo(const TScaleCase& c, std::ostream* os) { *os << c.Name; }

const TScaleCase GScaleCases[] = {
    {"at_100_percent_1920x1080", 96, QSize(1920, 1080)},
    {"at_125_percent_1366x768", 120, QSize(1366, 768)},
    {"at_125_percent_1920x1080", 120, QSize(1920, 1080)},
    {"at_150_percent_1920x1080", 144, QSize(1920, 1080)},
};

// The first printed page of the 100 % case, which the others must match.
std::optional<QImage> GPageAt100;

// Position and size of a window on the display, in its pixels.
QRect WindowGeometry(const QString& window) {
  const QString text = XDo({"getwindowgeometry", window});
  const QRegularExpressionMatch at =
      QRegularExpression("Position: (-?\\d+),(-?\\d+)").match(text);
  const QRegularExpressionMatch size = QRegularExpression("Geometry: (\\d+)x(\\d+)").match(text);
  if (!at.hasMatch() || !size.hasMatch()) return QRect();
  return QRect(at.captured(1).toInt(), at.captured(2).toInt(), size.captured(1).toInt(),
               size.captured(2).toInt());
}

class TWineScaleTest : public WindowsProgramUnderWine,
                       public ::testing::WithParamInterface<TScaleCase> {
 protected:
  void SetUp() override {
    if (WindowsBuild().isEmpty()) GTEST_SKIP() << "QINGHE_WINDOWS_BUILD is not set";
    EndWineSession();  // nothing may be left on the display it replaces
    VirtualDisplay().Restart(GetParam().Screen);
    WindowsProgramUnderWine::SetUp();
    if (IsSkipped()) return;
    SetLogPixels(GetParam().LogPixels);
  }

  void TearDown() override {
    WindowsProgramUnderWine::TearDown();
    if (WindowsBuild().isEmpty()) return;
    SetLogPixels(96);
    VirtualDisplay().Restart(QSize(1280, 900));
  }

  // Wine's display scaling; its server is restarted so the programs see it.
  void SetLogPixels(int dpi) {
    RunToEnd(WineRun(),
             {"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
              "/d", QString::number(dpi), "/f"},
             Environment());
    EndWineSession();
  }

  // The whole display, kept for a person to look at.
  void Shot(const QString& what) {
    const QString file = QStringLiteral(QINGHE_BINARY_DIR "/artefacts/wine-scale-%1-%2.png")
                             .arg(QString::fromLatin1(GetParam().Name), what);
    EXPECT_TRUE(Screenshot(file)) << S(file);
  }
};
}  // namespace

// The window and its boxes at the screen's scale, shot into build/artefacts
// (wine-scale-<case>-<what>.png) for a person to look at: the detector
// window and the box of a failed detection, the progress window and the box
// of a publish, the main window with a machine looked up. The printed labels
// are drawn in printer dots: the same pages at every scale.
TEST_P(TWineScaleTest, WindowAndBoxesAtTheScreensScalePrintTheSameLabels) {
  ASSERT_TRUE(TCupsQueue::UseServer()) << S(TCupsQueue::Unavailable());

  // A directory server that never answers: the detector window stays up
  // until the detection's own time limit, then a box says why.
  {
    TSilentServer silent(120);
    const QString site = ChangedSiteText(
        {.DirectoryPort = silent.Port(), .ConnectTimeout = 3, .DetectTimeout = 8});
    WriteFileBytes(FDir + "/silent-site.ini", site.toUtf8());
    const QString exe =
        Install(FDir + "/silent/青禾", WindowsBuild() + "/app/qinghe.exe", FDir + "/silent-site.ini");
    Start(exe, {"--skip-upgrade"});
    EXPECT_FALSE(WaitForWindow("^网络探测器$", 120000).isEmpty()) << "no detector window";
    QTest::qWait(500);
    Shot("detector");
    const QString box = WaitForWindow("^青禾$", 60000);
    EXPECT_FALSE(box.isEmpty()) << "no box after the detection failed";
    QTest::qWait(500);
    Shot("detection-failed-box");
    EndWineSession();
  }

  // The administrator's copy publishes itself (the progress window and the
  // 上传成功 box), then looks BF 12 up and prints it.
  QByteArray secret, pub;
  TBuildSignature::NewKeyPair(secret, pub);
  WriteFileBytes(WineConfigDir() + "青禾.cfg", "打印机=qinghe-pdf\r\n");
  const QString exe = Install(FDir + "/青禾", WindowsBuild() + "/app/qinghe.exe", SiteFileWithKey(pub));
  TBuildSignature::Sign(exe, secret, "WIN32", kOlderVersion);
  TTestDbConnection db("vlk_work");
  db.Exec("DELETE FROM desktop_app_files WHERE target_OS = 'WIN32'");
  Start(exe, {"--admin"});
  EXPECT_FALSE(WaitForWindow("^fmProgress$", 120000).isEmpty()) << "no progress window";
  Shot("progress");
  const QString done = WaitForWindow("^青禾$", 120000);
  ASSERT_FALSE(done.isEmpty()) << "no box after publishing";
  QTest::qWait(500);
  Shot("published-box");
  PressReturnIn(done);
  // Without a window manager Wine gives the focus back to the window's first
  // field, not the machine number, once the box is gone: the look-up is
  // typed into a copy started afresh, as an operator starts it.
  EndWineSession();
  Start(exe, {"--skip-upgrade"});

  const QString window = MainWindow(kOlderVersion);
  ASSERT_FALSE(window.isEmpty());
  QTest::qWait(3000);
  XDo({"windowfocus", "--sync", window});
  XDo({"type", "--delay", "60", "12"});
  XDo({"key", "Return"});
  QTest::qWait(3000);
  Shot("window");
  // The whole window is on the screen.
  const QRect shown = WindowGeometry(window);
  EXPECT_TRUE(QRect(QPoint(0, 0), GetParam().Screen).contains(shown))
      << "window at " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
      << shown.height();

  const QString file = PrintFromTheKeyboard();
  ASSERT_FALSE(file.isEmpty()) << "no PDF from the queue";
  TPdfLabels pdf(file);
  ASSERT_TRUE(pdf.Error().isEmpty()) << S(pdf.Error());
  EXPECT_EQ(pdf.PageCount(), 36);
  const QImage page = RenderPage(file, 1);
  ASSERT_FALSE(page.isNull());
  if (GetParam().LogPixels == 96) {
    GPageAt100 = page;
    return;
  }
  ASSERT_TRUE(GPageAt100.has_value()) << "the 100 % case runs first";
  ASSERT_EQ(page.size(), GPageAt100->size());
  // The same ink on the page, and in every label's cell the same within 2 %:
  // at another scale Wine's driver may place a glyph one dot of the
  // rendering over a cell's edge (measured: 7 of some 550 dots, the same at
  // 125 and 150 %), where a label drawn at the screen's scale would differ by
  // half its ink.
  const double dotsPerMm = page.width() / 210.0;
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 4; ++col) {
      const QRect cell(int(col * 25 * dotsPerMm), int(row * 12.5 * dotsPerMm), int(25 * dotsPerMm),
                       int(12.5 * dotsPerMm));
      const int reference = InkIn(*GPageAt100, cell);
      EXPECT_NEAR(InkIn(page, cell), reference, reference / 50.0) << "cell " << row << "," << col;
    }
  EXPECT_EQ(InkIn(page, page.rect()), InkIn(*GPageAt100, GPageAt100->rect()));
}

INSTANTIATE_TEST_SUITE_P(Scales, TWineScaleTest, ::testing::ValuesIn(GScaleCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The password leaves the Windows build as it leaves the Linux one: its
// database layer, with the MySQL client built for Windows (which ships only
// mysql_native_password and mysql_old_password; the logins that send the
// password are the program's own on both systems), against the fake server
// of the Linux tests. It asks for the password in clear, by dialog or by
// the SHA-2 logins, with no TLS, with TLS of someone on the way, with a
// certificate the site's CA verifies, and with the server's key pinned.
TEST(WindowsDatabaseLayerUnderWine, ThePasswordGoesOnlyToAVerifiedServerOrAPinnedKey) {
  using TTls = TFakeMySqlServer::TTls;
  enum class TSent { Kept, InVerifiedTls, ToPinnedKey };
  const QByteArray password = "geheim-Passwort-42";
  const QString tls = TestServer().Dir + "/tls/";
  const struct {
    const char* Name;
    TTls Tls;
    const char* Cert;
    QByteArray SwitchTo;
    const char* Mode;
    bool PinKey;
    TSent Sent;
  } cases[] = {
      {"plain_switch_to_clear", TTls::None, "", "mysql_clear_password", "preferred", false,
       TSent::Kept},
      {"plain_switch_to_dialog", TTls::None, "", "dialog", "preferred", false, TSent::Kept},
      {"tls_of_someone_on_the_way", TTls::Normal, "other-ca", "mysql_clear_password", "preferred",
       false, TSent::Kept},
      {"verified_clear", TTls::Normal, "server", "mysql_clear_password", "required", false,
       TSent::InVerifiedTls},
      {"caching_sha2_on_the_way", TTls::Normal, "other-ca", "caching_sha2_password", "preferred",
       false, TSent::Kept},
      {"caching_sha2_verified", TTls::Normal, "server", "caching_sha2_password", "required", false,
       TSent::InVerifiedTls},
      {"caching_sha2_pinned_key", TTls::None, "", "caching_sha2_password", "off", true,
       TSent::ToPinnedKey},
      {"sha256_plain", TTls::None, "", "sha256_password", "preferred", false, TSent::Kept},
      {"old_password_verified", TTls::Normal, "server", "mysql_old_password", "required", false,
       TSent::Kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString cert = QString::fromLatin1(c.Cert);
    TFakeMySqlServer fake({c.Tls, cert.isEmpty() ? QString() : tls + cert + ".pem",
                           cert.isEmpty() ? QString() : tls + cert + "-key.pem",
                           "mysql_native_password", c.SwitchTo});
    QStringList args = {WindowsBuild() + "/tests/windows/connect_once.exe", "127.0.0.1",
                        QString::number(fake.Port()), QString::fromLatin1(password),
                        QString::fromLatin1(c.Mode), WindowsPath(TestServer().CaFile)};
    if (c.PinKey) {
      const QString key = TestTempDir() + "/wine-pinned-key.pem";
      QFile f(key);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(fake.PublicKeyPem());
      f.close();
      args << WindowsPath(key);
    }
    QProcess p;
    p.start(WineRun(), args);
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString said = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    std::printf("[ figure   ] %s: %s\n", c.Name, said.toUtf8().constData());
    if (c.Sent == TSent::Kept) {
      EXPECT_TRUE(said.startsWith(QString("failure %1: ").arg(int(TDbFailure::CleartextRefused))))
          << S(said);
      EXPECT_TRUE(said.contains("密码未发送")) << S(said);
    } else {
      EXPECT_EQ(said, "connected");
    }
    EXPECT_EQ(fake.Received().contains(password), c.Sent == TSent::InVerifiedTls);
    EXPECT_EQ(fake.DecryptedPassword(), c.Sent == TSent::ToPinnedKey ? password : QByteArray());
    EXPECT_EQ(fake.KeyRequests(), 0);
  }
}
