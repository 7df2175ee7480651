// The restart script for the shell: its quoting, its place in TEMP, its
// fresh name at every run, and the real script run against stand-in programs.
#include "services/errors.h"
#include "update/platform/restart_script.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

TEST(RestartScript, QuotesForTheShell) {
  EXPECT_EQ(ScriptQuote("plain"), "'plain'");
  EXPECT_EQ(ScriptQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ScriptQuote("$(rm -rf /)"), "'$(rm -rf /)'");
}

TEST(RestartScript, PathComesFromTempThenTmp) {
  const struct {
    const char* Temp;
    const char* Tmp;
    const char* Folder;
  } cases[] = {{"/var/tmp/t1", "/var/tmp/t2", "/var/tmp/t1"},
               {nullptr, "/var/tmp/t2", "/var/tmp/t2"},
               {nullptr, nullptr, "/tmp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    c.Temp ? qputenv("TEMP", c.Temp) : qunsetenv("TEMP");
    c.Tmp ? qputenv("TMP", c.Tmp) : qunsetenv("TMP");
    const QFileInfo path(RestartScriptPath("/opt/x/qinghe"));
    EXPECT_EQ(path.path(), c.Folder);
    EXPECT_TRUE(path.fileName().startsWith("qinghe-")) << path.fileName().toStdString();
    EXPECT_TRUE(path.fileName().endsWith(".sh"));
  }
  qunsetenv("TEMP");
  qunsetenv("TMP");
}

// On a shared computer another account may have left its script in the
// temporary folder (and this account can neither remove nor reuse it): each
// run takes a name of its own.
TEST(RestartScript, EveryRunHasItsOwnName) {
  const QString dir = FreshTestDir("update/shared-temp");
  qputenv("TEMP", QFile::encodeName(dir));
  QDir().mkpath(dir + "/qinghe.sh");  // a leftover that cannot be removed or written
  QSet<QString> names;
  for (int i = 0; i < 20; ++i) {
    const QString script = RestartScriptPath("/opt/x/qinghe");
    EXPECT_EQ(QFileInfo(script).path(), dir);
    names.insert(script);
    WriteRestartScript(script, "#!/bin/sh\n");
    EXPECT_EQ(ReadFileBytes(script), "#!/bin/sh\n");
    EXPECT_EQ(QFileInfo(script).permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              0);
  }
  EXPECT_EQ(names.size(), 20);
  qunsetenv("TEMP");
}

TEST(RestartScript, WritingNeverFollowsOrReusesWhatIsPlacedThere) {
  const QString dir = FreshTestDir("update/link");
  const QString victim = dir + "/victim";
  WriteFileBytes(victim, "precious");
  const QString script = dir + "/qinghe.sh";
  ASSERT_TRUE(QFile::link(victim, script));
  EXPECT_THROW(WriteRestartScript(script, "#!/bin/sh\n"), EQingheError);
  EXPECT_EQ(ReadFileBytes(victim), "precious");
  EXPECT_TRUE(QFileInfo(script).isSymLink()) << "someone else's file stays as it is";
}

namespace {
// How the new build behaves when the script starts it.
enum class TNewBuild {
  Starts,          // shows that it starts: removes the previous program's file
  FailsAtOnce,     // exits at once with an error, as a build that cannot start
  FailsLater,      // removes the file, then crashes: it had started
};

struct TRestarted {
  QStringList Started;  // "new|old <arguments> [failed=<build>]", in order
  QByteArray Executable;
  QStringList Left;     // files of the folder besides the executable and the log
};

// Runs the real script against stand-in programs in a folder whose name would
// break any unquoted use: what was started, and what the folder holds after.
TRestarted RunRestart(const QString& dirName, bool fullScreen, TNewBuild behaviour) {
  const QString dir = FreshTestDir("update/" + dirName);
  const QString exe = dir + "/qinghe";
  const QString log = dir + "/started with";
  const QByteArray oldBuild =
      "#!/bin/sh\necho \"old $* failed=${QINGHE_UPDATE_FAILED:-}\" >> \"$(dirname \"$0\")/started "
      "with\"\n";
  QByteArray newBuild = "#!/bin/sh\necho \"new $*\" >> \"$(dirname \"$0\")/started with\"\n";
  switch (behaviour) {
    case TNewBuild::Starts:
      newBuild += "rm -f \"$QINGHE_UPDATE_PREVIOUS\"\n";
      break;
    case TNewBuild::FailsAtOnce:
      newBuild += "echo 'cannot start' >&2; exit 1\n";
      break;
    case TNewBuild::FailsLater:
      newBuild += "rm -f \"$QINGHE_UPDATE_PREVIOUS\"; kill -SEGV $$\n";
      break;
  }
  WriteFileBytes(exe, oldBuild);
  WriteFileBytes(dir + "/qinghe.newer-77", newBuild);
  for (const QString& f : {exe, dir + "/qinghe.newer-77"})
    QFile::setPermissions(f, QFile::permissions(f) | QFile::ExeOwner);
  QProcess running;  // stands for the program that must end first
  running.start("sleep", {"0.5"});
  running.waitForStarted();
  const QString script = dir + "/qinghe.sh";
  TRestartPlan plan;
  plan.Pid = running.processId();
  plan.NewExecutable = dir + "/qinghe.newer-77";
  plan.Executable = exe;
  plan.Previous = dir + "/qinghe.previous-77";
  plan.FailedBuild = "abc-12-3230";
  plan.FullScreen = fullScreen;
  WriteRestartScript(script, RestartScriptText(plan));
  QProcess::startDetached("/bin/sh", {script});
  EXPECT_TRUE(QFileInfo::exists(dir + "/qinghe.newer-77")) << "waits for the program to end";
  const int expected = behaviour == TNewBuild::FailsAtOnce ? 2 : 1;
  running.waitForFinished();
  QElapsedTimer t;
  t.start();
  TRestarted r;
  while (t.elapsed() < 10000 &&
         (QFileInfo::exists(plan.Previous) ||
          QString::fromUtf8(ReadFileBytes(log)).count('\n') < expected))
    QThread::msleep(50);
  QThread::msleep(200);
  r.Started = QString::fromUtf8(ReadFileBytes(log)).split('\n', Qt::SkipEmptyParts);
  r.Executable = ReadFileBytes(exe);
  r.Left = QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot);
  r.Left.removeAll("qinghe");
  r.Left.removeAll("started with");
  EXPECT_FALSE(QFileInfo::exists(script)) << "the script removes itself";
  EXPECT_EQ(r.Executable, behaviour == TNewBuild::FailsAtOnce ? oldBuild : newBuild);
  return r;
}
}  // namespace

TEST(RestartScript, ReplacesWaitsAndRestartsWithAwkwardPaths) {
  const TRestarted awkward =
      RunRestart("新 版本 'q' $(touch pwned) `id`", false, TNewBuild::Starts);
  EXPECT_EQ(awkward.Started, QStringList{"new --skip-upgrade"});
  EXPECT_EQ(awkward.Left, QStringList()) << "the previous program goes once the new one started";
  EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/pwned"));
  EXPECT_EQ(RunRestart("full screen", true, TNewBuild::Starts).Started,
            QStringList{"new --skip-upgrade --full-screen"});
}

// A build that exits at once with an error is taken back: the previous
// program is put in place again and started, told which build failed. A
// build that had started keeps its place whatever becomes of it later.
TEST(RestartScript, PutsThePreviousProgramBackWhenTheNewOneCannotStart) {
  const TRestarted failed = RunRestart("fails 'at' once", true, TNewBuild::FailsAtOnce);
  EXPECT_EQ(failed.Started, QStringList({"new --skip-upgrade --full-screen",
                                         "old --skip-upgrade --full-screen failed=abc-12-3230"}));
  EXPECT_EQ(failed.Left, QStringList());
  const TRestarted later = RunRestart("fails later", false, TNewBuild::FailsLater);
  EXPECT_EQ(later.Started, QStringList{"new --skip-upgrade"});
  EXPECT_EQ(later.Left, QStringList());
}
