// The restart script for the command interpreter: its quoting, its place in
// TEMP, its code page, and the real script run by cmd against a stand-in
// program in a folder whose name is full of cmd's own syntax.
#include "services/errors.h"
#include "update/platform/code_page_windows.h"
#include "update/platform/restart_script.h"
#include "update/update_package.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include <windows.h>

TEST(RestartScript, QuotesForTheCommandInterpreter) {
  const struct {
    const char* Text;
    const char* Quoted;
  } cases[] = {
      {"C:/Program Files/qinghe/qinghe.exe", R"("C:\Program Files\qinghe\qinghe.exe")"},
      // A batch file expands %...% even between quotes.
      {"C:/50% & %TEMP%/q.exe", R"("C:\50%% & %%TEMP%%\q.exe")"},
      {"a\"b", R"("a""b")"},
      {"^ ! ( ) ' &", R"("^ ! ( ) ' &")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ScriptQuote(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Quoted));
  }
}

TEST(RestartScript, PathComesFromTempThenTmpAndNeedsNoQuoting) {
  const QString temp = FreshTestDir("update/temp");
  const QString tmp = FreshTestDir("update/tmp");
  const struct {
    QString Temp, Tmp, Folder;
  } cases[] = {{temp, tmp, temp}, {QString(), tmp, tmp}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder.toStdString());
    c.Temp.isEmpty() ? qunsetenv("TEMP") : qputenv("TEMP", QDir::toNativeSeparators(c.Temp).toUtf8());
    c.Tmp.isEmpty() ? qunsetenv("TMP") : qputenv("TMP", QDir::toNativeSeparators(c.Tmp).toUtf8());
    // The script is started by its bare name: only letters, digits and -_.
    const QFileInfo path(RestartScriptPath("C:/客户 端 & ^/qinghe.exe", 42));
    EXPECT_EQ(path.path(), c.Folder);
    EXPECT_TRUE(path.fileName().contains(QRegularExpression("^qinghe-42-[a-z0-9]+\\.bat$")))
        << path.fileName().toStdString();
  }
  qputenv("TEMP", QDir::toNativeSeparators(temp).toUtf8());
  qputenv("TMP", QDir::toNativeSeparators(tmp).toUtf8());
}

TEST(RestartScript, EveryRunHasItsOwnNameAndNeverReusesAFile) {
  const QString dir = FreshTestDir("update/shared-temp");
  qputenv("TEMP", QDir::toNativeSeparators(dir).toUtf8());
  QSet<QString> names;
  for (int i = 0; i < 20; ++i) names.insert(RestartScriptPath("C:/x/qinghe.exe", 42));
  EXPECT_EQ(names.size(), 20);
  const QString taken = dir + "/qinghe-taken.bat";
  WriteFileBytes(taken, "someone else's");
  EXPECT_THROW(WriteRestartScript(taken, "@echo off\r\n"), EQingheError);
  EXPECT_EQ(ReadFileBytes(taken), "someone else's");
}

namespace {
// WideCharToMultiByte as Windows documents it. Wine converts to UTF-8 with
// any flags and a used-default pointer; Windows refuses both for UTF-8 (and
// the flags for a few other code pages), which is what a desk with "use
// Unicode UTF-8" on runs into.
int WINAPI WindowsRulesWideToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength,
                                       LPSTR bytes, int byteLength, LPCCH defaultChar,
                                       LPBOOL usedDefaultChar) {
  const bool utf = codePage == CP_UTF8 || codePage == CP_UTF7;
  if (utf && (defaultChar || usedDefaultChar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool onlyInvalidChars = codePage == CP_UTF8 || codePage == 54936;
  const bool noFlags = codePage == CP_UTF7 || codePage == 42 ||
                       (codePage >= 50220 && codePage <= 50229) ||
                       (codePage >= 57002 && codePage <= 57011);
  if ((onlyInvalidChars && (flags & ~DWORD(WC_ERR_INVALID_CHARS))) || (noFlags && flags)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  return WideCharToMultiByte(codePage, flags, wide, wideLength, bytes, byteLength, defaultChar,
                             usedDefaultChar);
}

struct TCodePageCase {
  const char* Name;
  QString Text;
  // The bytes in 65001, 936 and 1252; nullopt: the code page cannot hold
  // the text exactly, and no script is written.
  std::optional<QByteArray> Utf8, Gbk, Western;
};
}  // namespace

// cmd reads a batch file in the console's code page; a path that code page
// cannot hold would reach cmd as another path, so no script is written.
TEST(RestartScript, WrittenInTheConsoleCodePageOrNotAtAll) {
  const std::nullopt_t refused = std::nullopt;
  const TCodePageCase cases[] = {
      {"ascii", "@echo off\r\n", "@echo off\r\n", "@echo off\r\n", "@echo off\r\n"},
      {"chinese", QStringLiteral("rem 客户端\r\n"),
       QByteArray("rem \xe5\xae\xa2\xe6\x88\xb7\xe7\xab\xaf\r\n"),
       QByteArray("rem \xbf\xcd\xbb\xa7\xb6\xcb\r\n"), refused},
      {"western", QStringLiteral("rem café ü\r\n"), QByteArray("rem caf\xc3\xa9 \xc3\xbc\r\n"),
       QByteArray("rem caf\xa8\xa6 \xa8\xb9\r\n"), QByteArray("rem caf\xe9 \xfc\r\n")},
      // No "best fit": where the code page lacks a character it is refused,
      // never turned into a look-alike (a full-width ＆ must not become a
      // real & in 1252).
      {"full_width_ampersand", QStringLiteral("rem \uff06\r\n"), QByteArray("rem \xef\xbc\x86\r\n"),
       QByteArray("rem \xa3\xa6\r\n"), refused},
      {"snowman", QStringLiteral("rem \u2603\r\n"), QByteArray("rem \xe2\x98\x83\r\n"), refused,
       refused},
      // A file name Windows allows and no code page holds: UTF-8 would put
      // U+FFFD in its place.
      {"lone_surrogate", QStringLiteral("rem ") + QChar(0xd800) + QStringLiteral("\r\n"), refused,
       refused, refused},
  };
  const QString dir = FreshTestDir("update/code-page");
  int n = 0;
  for (const TCodePageCase& c : cases) {
    for (const auto& [codePage, expected] :
         {std::pair{65001u, c.Utf8}, std::pair{936u, c.Gbk}, std::pair{1252u, c.Western}}) {
      SCOPED_TRACE(std::string(c.Name) + " in " + std::to_string(codePage));
      EXPECT_EQ(InCodePage(c.Text, codePage, &WindowsRulesWideToMultiByte), expected);
      EXPECT_EQ(InCodePage(c.Text, codePage), expected);
      const QString script = dir + QStringLiteral("/s%1.bat").arg(++n);
      if (expected) {
        WriteRestartScriptIn(script, c.Text, codePage);
        EXPECT_EQ(ReadFileBytes(script), *expected);
      } else {
        EXPECT_THROW(WriteRestartScriptIn(script, c.Text, codePage), EQingheError);
        EXPECT_FALSE(QFileInfo::exists(script));
      }
    }
  }
}

// windows/test.sh runs the real scripts below a second time with Wine's
// code pages at 65001, as on a desk with "use Unicode UTF-8" on; this says
// that the run really had them.
TEST(RestartScript, RunsUnderTheCodePageTheSuiteAsksFor) {
  const QString wanted = qEnvironmentVariable("QINGHE_TEST_OEMCP");
  if (wanted.isEmpty()) GTEST_SKIP() << "QINGHE_TEST_OEMCP is not set";
  EXPECT_EQ(GetOEMCP(), wanted.toUInt());
  EXPECT_EQ(GetACP(), wanted.toUInt());
}

namespace {
QString StandIn() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/restart_stand_in.exe");
}

enum class TNewBuild { Passes, CannotStart, Hangs };

// Writes and starts the real script through cmd, as the program does, for
// the download of copy `pid`; returns the script's path.
QString StartRestart(const QString& dir, qint64 pid, bool fullScreen, TNewBuild build,
                     int trialMs = 90000) {
  const QString exe = dir + "/qinghe.exe";
  const QString newer = dir + QStringLiteral("/qinghe.newer-%1.exe").arg(pid);
  // The newer build: the same program with bytes after its image, which
  // Windows ignores; told apart from the old one by its content.
  QByteArray newBuild = ReadFileBytes(StandIn());
  newBuild += build == TNewBuild::Passes ? "the newer build"
              : build == TNewBuild::Hangs ? "hangs"
                                          : "cannot start";
  WriteFileBytes(newer, newBuild);
  const QString script = RestartScriptPath(exe, pid);
  TRestartPlan plan;
  plan.Pid = pid;
  plan.NewExecutable = newer;
  plan.Executable = exe;
  plan.FailedBuild = "abc-12-3230";
  plan.FullScreen = fullScreen;
  plan.TrialMs = trialMs;
  WriteRestartScript(script, RestartScriptText(plan));
  StartRestartScript(script);
  return script;
}

QByteArray NewBuildBytes() { return ReadFileBytes(StandIn()) + "the newer build"; }

// Waits until the scripts have removed themselves (and a moment for what
// they started); the lines of what was started ("new <arguments>", "old
// <arguments> failed=<build>").
QStringList WaitForScripts(const QString& dir, const QStringList& scripts) {
  QElapsedTimer t;
  t.start();
  const auto running = [&] {
    for (const QString& s : scripts)
      if (QFileInfo::exists(s)) return true;
    return false;
  };
  while (running() && t.elapsed() < 180000) QThread::msleep(100);
  QThread::msleep(500);
  EXPECT_FALSE(running()) << "the scripts remove themselves";
  return QString::fromUtf8(ReadFileBytes(dir + "/started with")).split('\n', Qt::SkipEmptyParts);
}

// Runs the real script in a folder whose name would break any unquoted use.
QStringList RunRestart(const QString& dirName, bool fullScreen, TNewBuild build) {
  const QString dir = FreshTestDir("update/" + dirName);
  const QString exe = dir + "/qinghe.exe";
  EXPECT_TRUE(QFile::copy(StandIn(), exe));
  const QByteArray oldBuild = ReadFileBytes(exe);
  const QString script = StartRestart(dir, 4242, fullScreen, build, 5000);
  const QStringList started = WaitForScripts(dir, {script});
  EXPECT_EQ(ReadFileBytes(exe), build == TNewBuild::Passes ? NewBuildBytes() : oldBuild);
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList({"qinghe.exe", "started with"}))
      << "the download took its place or went";
  return started;
}
}  // namespace

// The new build passes (it moves itself over the installed program), or
// exits at once with an error, or hangs until its trial time is up and is
// ended: the installed program, untouched, starts again, told which build
// failed.
TEST(RestartScript, StartsTheNewBuildOnTrialWithAwkwardPathsOrStartsTheOldOneAgain) {
  ASSERT_TRUE(QFileInfo::exists(StandIn()));
  const QString temp = FreshTestDir("update/run-temp");
  qputenv("TEMP", QDir::toNativeSeparators(temp).toUtf8());
  // Blanks, Chinese when the console can write it (936 and 65001), and
  // every character cmd gives a meaning to that a file name may hold.
  const QString chinese = QStringLiteral("客户 端 ");
  const QString awkward = (InCodePage(chinese, GetOEMCP()) ? chinese : QString()) +
                          QStringLiteral("& mkdir pwned ^ %TEMP% ! ( ) 'x'");
  const QStringList failed{"new --skip-upgrade --full-screen",
                           "old --skip-upgrade --full-screen failed=abc-12-3230"};
  const struct {
    QString Folder;
    bool FullScreen;
    TNewBuild Build;
    QStringList Started;
  } cases[] = {
      {awkward, false, TNewBuild::Passes, {"new --skip-upgrade"}},
      {"full screen", true, TNewBuild::Passes, {"new --skip-upgrade --full-screen"}},
      {awkward + " fails", true, TNewBuild::CannotStart, failed},
      {awkward + " hangs", true, TNewBuild::Hangs, failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder.toStdString());
    EXPECT_EQ(RunRestart(c.Folder, c.FullScreen, c.Build), c.Started);
  }
  EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
      << "nothing in the path was run";
}

// Two copies of one account take the same build at once, each with its own
// download and script: neither can leave the other without the program.
TEST(RestartScript, TwoCopiesTakingTheSameBuildTogether) {
  ASSERT_TRUE(QFileInfo::exists(StandIn()));
  for (const TNewBuild build : {TNewBuild::CannotStart, TNewBuild::Passes}) {
    SCOPED_TRACE(int(build));
    const QString dir = FreshTestDir("update/two copies");
    const QString exe = dir + "/qinghe.exe";
    ASSERT_TRUE(QFile::copy(StandIn(), exe));
    const QByteArray oldBuild = ReadFileBytes(exe);
    const QStringList scripts{StartRestart(dir, 4242, false, build),
                              StartRestart(dir, 4243, false, build)};
    const QStringList started = WaitForScripts(dir, scripts);
    EXPECT_EQ(started.count("new --skip-upgrade"), 2) << started.join(" | ").toStdString();
    EXPECT_EQ(started.count("old --skip-upgrade failed=abc-12-3230"),
              build == TNewBuild::Passes ? 0 : 2);
    EXPECT_EQ(ReadFileBytes(exe), build == TNewBuild::Passes ? NewBuildBytes() : oldBuild);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList({"qinghe.exe", "started with"}));
  }
}

// The script killed after each of its lines (cmd ended, as a logout would
// end it): the installed program is the old one or the new one that
// passed, never neither, and the next start leaves nothing behind.
TEST(RestartScript, KilledAfterAnyLineItLeavesARunnableProgramAndNothingElse) {
  ASSERT_TRUE(QFileInfo::exists(StandIn()));
  const QString temp = FreshTestDir("update/killed-temp");
  qputenv("TEMP", QDir::toNativeSeparators(temp).toUtf8());
  const QString dir = FreshTestDir("update/killed");
  const QString exe = dir + "/qinghe.exe";
  TRestartPlan plan;
  plan.Pid = 4242;
  plan.NewExecutable = dir + "/qinghe.newer-4242.exe";
  plan.Executable = exe;
  plan.FailedBuild = "abc-12-3230";
  plan.TrialMs = 3000;
  const QStringList lines = RestartScriptText(plan).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  const int watch = int(lines.indexOf(QStringLiteral(":watch")));
  ASSERT_GT(watch, 10);
  for (const TNewBuild build : {TNewBuild::Passes, TNewBuild::CannotStart}) {
    for (int after = 2; after < watch; ++after) {
      SCOPED_TRACE(QString("after line %1: %2").arg(after + 1).arg(lines[after]).toStdString());
      QDir(dir).removeRecursively();
      QDir().mkpath(dir);
      ASSERT_TRUE(QFile::copy(StandIn(), exe));
      const QByteArray oldBuild = ReadFileBytes(exe);
      QByteArray newBuild = ReadFileBytes(StandIn()) +
                            (build == TNewBuild::Passes ? "the newer build" : "cannot start");
      WriteFileBytes(plan.NewExecutable, newBuild);
      QStringList edited = lines;
      // The script's own cmd and what it runs end there: its watch too.
      edited.insert(after + 1, QStringLiteral("taskkill /F /IM qinghe.newer-4242.exe > nul 2>&1"));
      edited.insert(after + 2, QStringLiteral("exit"));
      const QString script = RestartScriptPath(exe, plan.Pid);
      WriteRestartScript(script, edited.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
      StartRestartScript(script);
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < 30000 && !QDir(temp).entryList(QDir::Files).isEmpty() &&
             QFileInfo::exists(plan.NewExecutable))
        QThread::msleep(100);
      QThread::msleep(1500);
      const QByteArray installed = ReadFileBytes(exe);
      EXPECT_TRUE(installed == oldBuild || (build == TNewBuild::Passes && installed == newBuild));
      // The next start, once the writer has ended long enough ago.
      for (const QString& f : QDir(temp).entryList(QDir::Files)) {
        QFile file(temp + "/" + f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
      }
      QThread::msleep(500);
      RemoveLeftoverUpdateFiles(exe);
      EXPECT_EQ(QDir(dir).entryList(QDir::Files).filter("qinghe"), QStringList{"qinghe.exe"});
      EXPECT_EQ(QDir(temp).entryList(QDir::Files), QStringList());
    }
  }
}
