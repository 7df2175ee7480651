// The restart script for the command interpreter: its quoting, its place in
// TEMP, its code page, and the real script run by cmd against a stand-in
// program in a folder whose name is full of cmd's own syntax.
#include "services/errors.h"
#include "update/platform/restart_script.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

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
    const QFileInfo path(RestartScriptPath("C:/客户 端 & ^/qinghe.exe"));
    EXPECT_EQ(path.path(), c.Folder);
    EXPECT_TRUE(path.fileName().contains(QRegularExpression("^qinghe-[a-z0-9]+\\.bat$")))
        << path.fileName().toStdString();
  }
  qputenv("TEMP", QDir::toNativeSeparators(temp).toUtf8());
  qputenv("TMP", QDir::toNativeSeparators(tmp).toUtf8());
}

TEST(RestartScript, EveryRunHasItsOwnNameAndNeverReusesAFile) {
  const QString dir = FreshTestDir("update/shared-temp");
  qputenv("TEMP", QDir::toNativeSeparators(dir).toUtf8());
  QSet<QString> names;
  for (int i = 0; i < 20; ++i) names.insert(RestartScriptPath("C:/x/qinghe.exe"));
  EXPECT_EQ(names.size(), 20);
  const QString taken = dir + "/qinghe-taken.bat";
  WriteFileBytes(taken, "someone else's");
  EXPECT_THROW(WriteRestartScript(taken, "@echo off\r\n"), EQingheError);
  EXPECT_EQ(ReadFileBytes(taken), "someone else's");
}

// cmd reads a batch file in the console's code page; a path that code page
// cannot hold would reach cmd as another path, so no script is written.
TEST(RestartScript, WrittenInTheConsoleCodePageOrNotAtAll) {
  const QString dir = FreshTestDir("update/code-page");
  const QString script = dir + "/s.bat";
  const QString text = QStringLiteral("rem 客户端\r\n");
  if (GetOEMCP() == 936) {
    WriteRestartScript(script, text);
    EXPECT_EQ(ReadFileBytes(script), QByteArray("rem \xbf\xcd\xbb\xa7\xb6\xcb\r\n"));
  } else {
    EXPECT_THROW(WriteRestartScript(script, text), EQingheError);
    EXPECT_FALSE(QFileInfo::exists(script));
  }
  // No "best fit": a character the code page lacks is refused, never turned
  // into a look-alike (a full-width ＆ must not become a real &).
  EXPECT_THROW(WriteRestartScript(dir + "/t.bat", QStringLiteral("rem \u2603\r\n")), EQingheError);
}

namespace {
QString StandIn() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/restart_stand_in.exe");
}

// Runs the real script through cmd, as the program does, in a folder whose
// name would break any unquoted use; what the restarted program was given.
QString RunRestart(const QString& dirName, bool fullScreen) {
  const QString dir = FreshTestDir("update/" + dirName);
  const QString exe = dir + "/qinghe.exe";
  const QString newer = dir + "/qinghe.newer.exe";
  EXPECT_TRUE(QFile::copy(StandIn(), exe));
  // The newer build: the same program with bytes after its image, which
  // Windows ignores; told apart from the old one by its content.
  QByteArray newBuild = ReadFileBytes(StandIn());
  newBuild += "the newer build";
  WriteFileBytes(newer, newBuild);
  const QString script = RestartScriptPath(exe);
  WriteRestartScript(script, RestartScriptText(4242, newer, exe, fullScreen));
  StartRestartScript(script);
  const QString marker = dir + "/started with";
  QElapsedTimer t;
  t.start();
  while (!QFileInfo::exists(marker) && t.elapsed() < 60000) QThread::msleep(100);
  while (QFileInfo::exists(script) && t.elapsed() < 60000) QThread::msleep(100);
  QThread::msleep(200);
  EXPECT_FALSE(QFileInfo::exists(newer)) << "moved over the executable";
  EXPECT_EQ(ReadFileBytes(exe), newBuild);
  EXPECT_FALSE(QFileInfo::exists(script)) << "the script removes itself";
  return QString::fromUtf8(ReadFileBytes(marker)).trimmed();
}
}  // namespace

TEST(RestartScript, ReplacesAndRestartsWithAwkwardPaths) {
  ASSERT_TRUE(QFileInfo::exists(StandIn()));
  const QString temp = FreshTestDir("update/run-temp");
  qputenv("TEMP", QDir::toNativeSeparators(temp).toUtf8());
  // Blanks, Chinese when the console can write it, and every character cmd
  // gives a meaning to that a file name may hold.
  const QString awkward = (GetOEMCP() == 936 ? QStringLiteral("客户 端 ") : QString()) +
                          QStringLiteral("& mkdir pwned ^ %TEMP% ! ( ) 'x'");
  EXPECT_EQ(RunRestart(awkward, false), "--skip-upgrade");
  EXPECT_EQ(RunRestart("full screen", true), "--skip-upgrade --full-screen");
  EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
      << "nothing in the path was run";
}
