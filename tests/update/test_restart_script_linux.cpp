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
// Runs the real script against stand-in programs in a folder whose name would
// break any unquoted use, and returns what the restarted program was given.
QString RunRestart(const QString& dirName, bool fullScreen) {
  const QString dir = FreshTestDir("update/" + dirName);
  const QString exe = dir + "/qinghe";
  const QString marker = dir + "/started with";
  // The "old" build would write "old"; the new one writes its arguments.
  WriteFileBytes(exe, "#!/bin/sh\necho old > \"$(dirname \"$0\")/started with\"\n");
  WriteFileBytes(dir + "/qinghe.newer", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started with\"\n");
  QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);
  QFile::setPermissions(dir + "/qinghe.newer",
                        QFile::permissions(dir + "/qinghe.newer") | QFile::ExeOwner);
  QProcess running;  // stands for the program that must end first
  running.start("sleep", {"0.5"});
  running.waitForStarted();
  const QString script = dir + "/qinghe.sh";
  WriteRestartScript(
      script, RestartScriptText(running.processId(), dir + "/qinghe.newer", exe, fullScreen));
  QProcess::startDetached("/bin/sh", {script});
  EXPECT_TRUE(QFileInfo::exists(dir + "/qinghe.newer"));
  running.waitForFinished();
  QElapsedTimer t;
  t.start();
  while (!QFileInfo::exists(marker) && t.elapsed() < 10000) QThread::msleep(50);
  QThread::msleep(100);
  EXPECT_FALSE(QFileInfo::exists(dir + "/qinghe.newer")) << "moved over the executable";
  EXPECT_FALSE(QFileInfo::exists(script)) << "the script removes itself";
  return QString::fromUtf8(ReadFileBytes(marker)).trimmed();
}
}  // namespace

TEST(RestartScript, ReplacesWaitsAndRestartsWithAwkwardPaths) {
  EXPECT_EQ(RunRestart("新 版本 'q' $(touch pwned) `id`", false), "--skip-upgrade");
  EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/pwned"));
  EXPECT_EQ(RunRestart("full screen", true), "--skip-upgrade --full-screen");
}

