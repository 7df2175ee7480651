// The restart script for the shell: its quoting, its place in TEMP, its
// fresh name at every run, and the real script run against stand-in programs.
#include "services/errors.h"
#include "services/platform/processes.h"
#include "update/update_package.h"
#include "update/platform/restart_script.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const QFileInfo path(RestartScriptPath("/opt/x/qinghe", 42));
    EXPECT_EQ(path.path(), c.Folder);
    EXPECT_TRUE(path.fileName().startsWith("qinghe-42-")) << path.fileName().toStdString();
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
    const QString script = RestartScriptPath("/opt/x/qinghe", 42);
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
// How the new build behaves when the script starts it on trial. It notes its
// states ("started", "shown", "passed") and, when the test holds it, waits
// in each until let go.
enum class TNewBuild {
  Passes,               // shows its window, then takes the installed program's place
  FailsAtOnce,          // exits at once with an error, as a build that cannot start
  CrashesAfterShowing,  // shows its window, crashes before its trial is over (at 10 s)
  HangsBeforeWindow,
  HangsAfterShowing,
  PassesThenCrashes,    // it had started: it keeps its place
};

const char* const kBehaviour[] = {
    "step shown; mv -f \"$QINGHE_UPDATE_TRIAL\" \"$QINGHE_UPDATE_INSTALL\"; step passed; exit 0",
    "exit 1",
    "step shown; kill -SEGV $$",
    "exec sleep 1000",
    "step shown; exec sleep 1000",
    "step shown; mv -f \"$QINGHE_UPDATE_TRIAL\" \"$QINGHE_UPDATE_INSTALL\"; step passed; kill -SEGV $$",
};

bool Passes(TNewBuild b) { return b == TNewBuild::Passes || b == TNewBuild::PassesThenCrashes; }

// Who is killed: the script alone, the new build alone, or all of them at
// once (a power loss; the program that started the script has ended).
enum class TKill { Nobody, Script, NewBuild, All };

struct TRestarted {
  QStringList Started;    // "new|old <arguments> [failed=<build>]", in order
  QByteArray Executable;  // the installed program after it all
  QStringList Program;    // the program folder once a later start has tidied it
  QStringList Temp;       // the temporary folder then
};

// Waits for the group to end by itself, and ends what still runs when a
// trial's time is long over: it hangs for good, and goes as a power loss
// takes it. The test process adopts what the script leaves running (as the
// computer's first process would, which here reaps slowly), so that an
// ended member is reaped at once and no longer counts. Call it once the
// script itself has been reaped.
void EndGroup(pid_t group, int trialMs) {
  ASSERT_GT(group, 1);
  static const bool adopts = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  ASSERT_TRUE(adopts);
  const auto running = [group] {
    siginfo_t info{};
    while (::waitid(P_PGID, id_t(group), &info, WEXITED | WNOHANG) == 0 && info.si_pid != 0)
      info = siginfo_t{};
    return ::kill(-group, 0) == 0;
  };
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < trialMs + 5000 && running()) QThread::msleep(2);
  ::kill(-group, SIGKILL);
  while (running()) QThread::msleep(2);
}

// A program folder whose name would break any unquoted use, a folder for the
// stand-ins' notes, and the temporary folder the scripts are written to.
class TRestartBench {
 public:
  explicit TRestartBench(const QString& name) {
    Root = FreshTestDir("update/" + name);
    Program = Root + "/新 版本 'q' $(touch pwned) `id`";
    Log = Root + "/log";
    Temp = Root + "/temp";
    Exe = Program + "/qinghe";
  }

  QString Root, Program, Log, Temp, Exe;
  int TrialMs = 1500;
  bool FullScreen = false;

  QByteArray OldBuild() const {
    return "#!/bin/sh\necho \"old $* failed=${QINGHE_UPDATE_FAILED:-}\" >> " +
           ScriptQuote(Log + "/started").toUtf8() + "\n";
  }
  QByteArray NewBuild(TNewBuild b, const QByteArray& mark = "the newer build") const {
    const QByteArray log = ScriptQuote(Log).toUtf8();
    return "#!/bin/sh\n# " + mark + "\nlog=" + log +
           "\necho \"new $*\" >> \"$log/started\"\n"
           "step() { echo \"$1 $$\" > \"$log/state\"; if [ -e \"$log/hold\" ]; then "
           "while [ ! -e \"$log/go-$1\" ]; do sleep 0.01; done; fi; }\n"
           "step started\n" +
           kBehaviour[int(b)] + "\n";
  }

  // Runs the real script (changed by `edit`, to kill it after a line) for a
  // download of `newBuild`; with `holdAt`, kills `who` once the new build
  // is in that state. Then everything is let run to its end (or ended, as
  // a power loss would), and a later start tidies the folder.
  TRestarted Run(const QByteArray& newBuild, std::function<QString(const QString&)> edit = {},
                 const QString& holdAt = QString(), TKill who = TKill::Nobody,
                 const QByteArray& installed = QByteArray()) {
    // A fresh start, or the folders as the last run left them (a thousand
    // updates in a row).
    if (installed.isEmpty()) {
      QDir(Program).removeRecursively();
      QDir(Log).removeRecursively();
      QDir(Temp).removeRecursively();
      for (const QString& d : {Program, Log, Temp}) QDir().mkpath(d);
      WriteFileBytes(Exe, OldBuild());
    } else {
      for (const char* note : {"started", "state"}) QFile::remove(Log + "/" + note);
      EXPECT_EQ(ReadFileBytes(Exe), installed);
    }
    qputenv("TEMP", QFile::encodeName(Temp));
    const QString download = Program + "/qinghe.newer-" + QString::number(DeadPid());
    WriteFileBytes(download, newBuild);
    for (const QString& f : {Exe, download})
      QFile::setPermissions(f, QFile::permissions(f) | QFile::ExeOwner);
    if (!holdAt.isEmpty()) {
      WriteFileBytes(Log + "/hold", "");
      // Through the states before it.
      for (const char* state : {"started", "shown", "passed"}) {
        if (holdAt == QLatin1String(state)) break;
        WriteFileBytes(Log + "/go-" + state, "");
      }
    }
    TRestartPlan plan;
    plan.Pid = DeadPid();  // the program has ended
    plan.NewExecutable = download;
    plan.Executable = Exe;
    plan.FailedBuild = "abc-12-3230";
    plan.FullScreen = FullScreen;
    plan.TrialMs = TrialMs;
    plan.PollMs = 20;
    const QString text = RestartScriptText(plan);
    const QString script = RestartScriptPath(Exe, plan.Pid);
    WriteRestartScript(script, edit ? edit(text) : text);
    // A process group of its own, as a desk's session: "all at once" is
    // the whole group.
    QProcess shell;
    shell.setChildProcessModifier([] { ::setsid(); });
    shell.start("/bin/sh", {script});
    EXPECT_TRUE(shell.waitForStarted());
    const pid_t group = pid_t(shell.processId());
    if (!holdAt.isEmpty()) {
      QString state;
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            state = QString::fromUtf8(ReadFileBytes(Log + "/state")).trimmed();
            return state.startsWith(holdAt + ' ');
          },
          10000))
          << "never " << holdAt.toStdString() << "; " << state.toStdString();
      if (who == TKill::Script) ::kill(group, SIGKILL);
      if (who == TKill::NewBuild) ::kill(pid_t(state.section(' ', 1).toLongLong()), SIGKILL);
      if (who == TKill::All) ::kill(-group, SIGKILL);
      for (const char* s : {"started", "shown", "passed"}) WriteFileBytes(Log + "/go-" + s, "");
    }
    shell.waitForFinished(20000);
    // The rest of the group: a restarted program, a build on trial, the
    // script's watch over it.
    EndGroup(group, TrialMs);
    TRestarted r;
    r.Started = QString::fromUtf8(ReadFileBytes(Log + "/started")).split('\n', Qt::SkipEmptyParts);
    r.Executable = ReadFileBytes(Exe);
    RemoveLeftoverUpdateFiles(Exe);  // the next start
    r.Program = QDir(Program).entryList(QDir::Files | QDir::NoDotAndDotDot);
    r.Temp = QDir(Temp).entryList(QDir::Files | QDir::NoDotAndDotDot);
    EXPECT_FALSE(QFileInfo::exists(Program + "/pwned"));
    return r;
  }

  // A process id no process has.
  static qint64 DeadPid() {
    static const qint64 pid = [] {
      QProcess ended;
      ended.start("true");
      ended.waitForStarted();
      const qint64 id = ended.processId();
      ended.waitForFinished();
      return id;
    }();
    return pid;
  }
};

// A shell line after the script's line `after`.
std::function<QString(const QString&)> After(int after, const QString& line) {
  return [=](const QString& text) {
    QStringList lines = text.split('\n');
    lines.insert(after + 1, line);
    return lines.join('\n');
  };
}

std::string S(const QStringList& l) { return l.join(" | ").toStdString(); }

}  // namespace

TEST(RestartScript, StartsTheNewBuildOnTrialWithAwkwardPaths) {
  TRestartBench bench("awkward");
  const TRestarted r = bench.Run(bench.NewBuild(TNewBuild::Passes));
  EXPECT_EQ(r.Started, QStringList{"new --skip-upgrade"});
  EXPECT_EQ(r.Executable, bench.NewBuild(TNewBuild::Passes)) << "it took its place";
  EXPECT_EQ(r.Program, QStringList{"qinghe"});
  EXPECT_EQ(r.Temp, QStringList()) << "the script removes itself";
  bench.FullScreen = true;
  EXPECT_EQ(bench.Run(bench.NewBuild(TNewBuild::Passes)).Started,
            QStringList{"new --skip-upgrade --full-screen"});
}

// Whatever the new build does, the installed program is either the old one
// or the new one that passed its trial; a build that does not pass is ended
// if need be, and the old one starts again, told which build failed. A build
// that had passed keeps its place whatever becomes of it later.
TEST(RestartScript, ABuildThatDoesNotPassItsTrialLeavesTheOldOneInPlace) {
  TRestartBench bench("behaviours");
  bench.FullScreen = true;
  const struct {
    const char* Name;
    TNewBuild Build;
  } cases[] = {
      {"passes", TNewBuild::Passes},
      {"fails_at_once", TNewBuild::FailsAtOnce},
      {"crashes_after_showing", TNewBuild::CrashesAfterShowing},
      {"hangs_before_its_window", TNewBuild::HangsBeforeWindow},
      {"hangs_after_showing", TNewBuild::HangsAfterShowing},
      {"passes_then_crashes", TNewBuild::PassesThenCrashes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QElapsedTimer t;
    t.start();
    const TRestarted r = bench.Run(bench.NewBuild(c.Build));
    const QStringList expected =
        Passes(c.Build) ? QStringList{"new --skip-upgrade --full-screen"}
                        : QStringList{"new --skip-upgrade --full-screen",
                                      "old --skip-upgrade --full-screen failed=abc-12-3230"};
    EXPECT_EQ(r.Started, expected) << S(r.Started);
    EXPECT_EQ(r.Executable, Passes(c.Build) ? bench.NewBuild(c.Build) : bench.OldBuild());
    EXPECT_EQ(r.Program, QStringList{"qinghe"});
    EXPECT_EQ(r.Temp, QStringList());
    // A hanging build is ended once its trial time is over, not later.
    EXPECT_LT(t.elapsed(), bench.TrialMs + 4000);
  }
}

// The script killed after each of its lines, alone or with everything it
// started (a power loss), for a build that passes and one that cannot
// start: the installed program is always one that ran, and the next start
// leaves nothing behind.
TEST(RestartScript, KilledAfterAnyLineItLeavesARunnableProgramAndNothingElse) {
  TRestartBench bench("killed");
  const int lines = RestartScriptText(TRestartPlan()).split('\n', Qt::SkipEmptyParts).size();
  ASSERT_GE(lines, 10);
  for (const TNewBuild build : {TNewBuild::Passes, TNewBuild::FailsAtOnce})
    for (const char* kill : {"kill -KILL $$", "kill -KILL 0"})
      for (int after = 0; after < lines; ++after) {
        SCOPED_TRACE(QString("%1 after line %2, the build %3")
                         .arg(kill)
                         .arg(after + 1)
                         .arg(Passes(build) ? "passes" : "fails")
                         .toStdString());
        const TRestarted r = bench.Run(bench.NewBuild(build), After(after, kill));
        if (Passes(build))
          EXPECT_TRUE(r.Executable == bench.OldBuild() || r.Executable == bench.NewBuild(build));
        else
          EXPECT_EQ(r.Executable, bench.OldBuild());
        EXPECT_EQ(r.Program, QStringList{"qinghe"}) << S(r.Program);
        EXPECT_EQ(r.Temp, QStringList()) << S(r.Temp);
      }
}

// The same in each state of the trial: the script, the new build, or all
// of it killed while the new build starts, shows its window, or has passed.
TEST(RestartScript, KilledInAnyStateOfTheTrialItLeavesARunnableProgramAndNothingElse) {
  TRestartBench bench("trial-states");
  const struct {
    TNewBuild Build;
    const char* State;
  } states[] = {
      {TNewBuild::Passes, "started"},
      {TNewBuild::Passes, "shown"},
      {TNewBuild::Passes, "passed"},
      {TNewBuild::CrashesAfterShowing, "started"},
      {TNewBuild::CrashesAfterShowing, "shown"},
      {TNewBuild::HangsBeforeWindow, "started"},
      {TNewBuild::HangsAfterShowing, "started"},
      {TNewBuild::HangsAfterShowing, "shown"},
  };
  for (const auto& s : states)
    for (const TKill who : {TKill::Script, TKill::NewBuild, TKill::All}) {
      SCOPED_TRACE(QString("build %1 in state %2, killed: %3")
                       .arg(int(s.Build))
                       .arg(s.State)
                       .arg(who == TKill::Script ? "script" : who == TKill::NewBuild ? "new build" : "all")
                       .toStdString());
      const TRestarted r = bench.Run(bench.NewBuild(s.Build), {}, s.State, who);
      const bool passed = Passes(s.Build) && QLatin1String(s.State) == "passed";
      // A build killed before it passed is taken back; one the script
      // keeps running after its death may still pass.
      if (passed || (who == TKill::Script && Passes(s.Build))) {
        EXPECT_EQ(r.Executable, bench.NewBuild(s.Build));
      } else {
        EXPECT_EQ(r.Executable, bench.OldBuild());
      }
      // With the script alive, a build that ended before passing is said
      // to have failed, and the old program starts again.
      if (who == TKill::NewBuild && !passed) {
        EXPECT_EQ(r.Started.value(1), "old --skip-upgrade failed=abc-12-3230") << S(r.Started);
      }
      EXPECT_EQ(r.Program, QStringList{"qinghe"}) << S(r.Program);
      EXPECT_EQ(r.Temp, QStringList());
    }
}

// Two copies of one account take the same build within a second of each
// other, each with its own download and script: whatever the build does,
// neither copy's trial can leave the other without a runnable program.
TEST(RestartScript, TwoCopiesTakingTheSameBuildTogether) {
  TRestartBench bench("two-copies");
  for (const TNewBuild build : {TNewBuild::FailsAtOnce, TNewBuild::CrashesAfterShowing,
                                TNewBuild::HangsBeforeWindow, TNewBuild::Passes}) {
    for (const int apartMs : {0, 300, 1000}) {
      SCOPED_TRACE(QString("build %1, %2 ms apart").arg(int(build)).arg(apartMs).toStdString());
      QDir(bench.Program).removeRecursively();
      QDir(bench.Log).removeRecursively();
      QDir(bench.Temp).removeRecursively();
      for (const QString& d : {bench.Program, bench.Log, bench.Temp}) QDir().mkpath(d);
      qputenv("TEMP", QFile::encodeName(bench.Temp));
      WriteFileBytes(bench.Exe, bench.OldBuild());
      QFile::setPermissions(bench.Exe, QFile::permissions(bench.Exe) | QFile::ExeOwner);
      // Both copies run until their scripts start; each then ends.
      QList<QProcess*> copies;
      QList<QProcess*> scripts;
      QList<pid_t> groups;
      for (int copy = 0; copy < 2; ++copy) {
        auto* running = new QProcess;
        running->start("sleep", {"0.3"});
        running->waitForStarted();
        copies << running;
        const QString download =
            bench.Program + "/qinghe.newer-" + QString::number(running->processId());
        WriteFileBytes(download, bench.NewBuild(build));
        QFile::setPermissions(download, QFile::permissions(download) | QFile::ExeOwner);
        TRestartPlan plan;
        plan.Pid = running->processId();
        plan.NewExecutable = download;
        plan.Executable = bench.Exe;
        plan.FailedBuild = "abc-12-3230";
        plan.TrialMs = bench.TrialMs;
        plan.PollMs = 20;
        const QString script = RestartScriptPath(bench.Exe, plan.Pid);
        WriteRestartScript(script, RestartScriptText(plan));
        auto* shell = new QProcess;
        shell->setChildProcessModifier([] { ::setsid(); });
        shell->start("/bin/sh", {script});
        shell->waitForStarted();
        scripts << shell;
        groups << pid_t(shell->processId());
        if (copy == 0) QThread::msleep(apartMs);
      }
      // Ended, and gone (a process that is not reaped still counts).
      for (QProcess* p : copies) p->waitForFinished(5000);
      for (QProcess* p : scripts) p->waitForFinished(20000);
      for (const pid_t group : groups) EndGroup(group, bench.TrialMs);
      qDeleteAll(scripts);
      qDeleteAll(copies);
      const QStringList started =
          QString::fromUtf8(ReadFileBytes(bench.Log + "/started")).split('\n', Qt::SkipEmptyParts);
      EXPECT_EQ(ReadFileBytes(bench.Exe), Passes(build) ? bench.NewBuild(build) : bench.OldBuild());
      EXPECT_EQ(started.count("new --skip-upgrade"), 2) << S(started);
      EXPECT_EQ(started.count("old --skip-upgrade failed=abc-12-3230"), Passes(build) ? 0 : 2)
          << S(started);
      RemoveLeftoverUpdateFiles(bench.Exe);
      EXPECT_EQ(QDir(bench.Program).entryList(QDir::Files), QStringList{"qinghe"});
      EXPECT_EQ(QDir(bench.Temp).entryList(QDir::Files), QStringList());
    }
  }
}

// A thousand updates, some of builds that cannot start and some killed at a
// line of the script with all they started, each followed by the next start:
// the folders hold what one update leaves, and the program is the last build
// that passed.
TEST(RestartScript, AThousandUpdatesLeaveTheFolderAsOneDoes) {
  TRestartBench bench("thousand");
  bench.TrialMs = 1000;
  const int lines = RestartScriptText(TRestartPlan()).split('\n', Qt::SkipEmptyParts).size();
  const TRestarted one = bench.Run(bench.NewBuild(TNewBuild::Passes, "build 0"));
  QByteArray installed = one.Executable;
  QRandomGenerator random(33);
  for (int k = 1; k <= 1000; ++k) {
    const bool fails = k % 10 == 0;
    const bool killed = k % 7 == 0;
    const QByteArray build =
        bench.NewBuild(fails ? TNewBuild::FailsAtOnce : TNewBuild::Passes, "build " + QByteArray::number(k));
    const TRestarted r = bench.Run(
        build, killed ? After(int(random.bounded(lines)), "kill -KILL 0") : std::function<QString(const QString&)>(),
        QString(), TKill::Nobody, installed);
    if (!killed) {
      ASSERT_EQ(r.Executable, fails ? installed : build) << "update " << k;
    }
    ASSERT_TRUE(r.Executable == installed || (!fails && r.Executable == build)) << "update " << k;
    ASSERT_EQ(r.Program, one.Program) << "update " << k << ": " << S(r.Program);
    ASSERT_EQ(r.Temp, one.Temp) << "update " << k;
    installed = r.Executable;
  }
}

// What killed copies and trials left goes at the next start, and only that:
// a download a copy still makes, or a build on trial still runs, stays.
TEST(RestartScript, TheNextStartRemovesWhatDeadCopiesLeft) {
  const QString dir = FreshTestDir("update/leftovers");
  const QString temp = dir + "/temp";
  QDir().mkpath(temp);
  qputenv("TEMP", QFile::encodeName(temp));
  const QString exe = dir + "/qinghe";
  WriteFileBytes(exe, "installed");
  const QString dead = QString::number(TRestartBench::DeadPid());
  const QString alive = QString::number(QCoreApplication::applicationPid());
  // A build on trial from its download, named by the copy that has ended.
  QProcess trial;
  QProcess ended;  // the copy that downloaded it
  ended.start("true");
  ended.waitForStarted();
  const QString onTrial = "qinghe.newer-" + QString::number(ended.processId());
  ended.waitForFinished();
  {
    const QString running = dir + "/" + onTrial;
    ASSERT_TRUE(QFile::copy("/bin/sleep", running));
    trial.start(running, {"30"});
    ASSERT_TRUE(trial.waitForStarted());
  }
  for (const QString& name :
       {"qinghe.previous-" + dead, "qinghe.newer-" + dead, "qinghe.newer-" + dead + ".zip",
        "qinghe.previous-" + alive, "qinghe.newer-" + alive, QString("qinghe.zip")})
    WriteFileBytes(dir + "/" + name, "x");
  for (const QString& name :
       {"qinghe-" + dead + "-abc.sh", "qinghe-" + alive + "-def.sh", "other-" + dead + "-abc.sh"})
    WriteFileBytes(temp + "/" + name, "#!/bin/sh\n");
  RemoveLeftoverUpdateFiles(exe);
  EXPECT_EQ(QDir(dir).entryList(QDir::Files),
            QStringList({"qinghe", "qinghe.newer-" + alive, onTrial, "qinghe.previous-" + alive}));
  EXPECT_EQ(QDir(temp).entryList(QDir::Files),
            QStringList({"other-" + dead + "-abc.sh", "qinghe-" + alive + "-def.sh"}));
  trial.kill();
  trial.waitForFinished();
  RemoveLeftoverUpdateFiles(exe, {dir + "/qinghe.newer-" + alive});
  EXPECT_EQ(QDir(dir).entryList(QDir::Files),
            QStringList({"qinghe", "qinghe.newer-" + alive, "qinghe.previous-" + alive}));
  qunsetenv("TEMP");
}
