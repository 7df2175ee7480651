// The real program started from a shell: what it prints, where, and how it
// ends, before any window opens.
#include "services/app_identity.h"
#include "services/app_version.h"
#include "tests/support/test_paths.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {
std::string S(const QByteArray& s) { return s.toStdString(); }
}  // namespace

TEST(ProgramCommandLine, ExitCodesAndStreams) {
  const QByteArray version =
      QStringLiteral("qinghe %1 (%2)\n").arg(QString::fromUtf8(APP_VERSION), TargetOS).toUtf8();
  const struct {
    const char* Name;
    QStringList Args;
    bool Offscreen;  // QT_QPA_PLATFORM=offscreen, else no display of any kind
    int ExitCode;
    const char* Out;  // a part of standard output; empty: nothing there
    const char* Err;  // a part of standard error; empty: nothing there
    // Variables of the window system beside (a display that is gone).
    QStringList Env = {};
  } cases[] = {
      {"unknown_option", {"--no-such-option"}, true, 2, "", "--no-such-option"},
      // Where Qt would abort (exit code 134), the same one line as no display.
      {"a_display_that_is_gone", {"--skip-upgrade"}, false, 1, "", "无法连接 DISPLAY=:4093",
       {"DISPLAY=:4093"}},
      {"wayland_without_a_display_for_it", {"--skip-upgrade"}, false, 1, "", "无法打开窗口",
       {"WAYLAND_DISPLAY=wayland-qinghe-none", "XDG_RUNTIME_DIR=" + TestTempDir()}},
      {"stray_argument", {"--skip-upgrade", "file.txt"}, true, 2, "", "file.txt"},
      {"no_display", {"--skip-upgrade"}, false, 1, "", "无法打开窗口"},
      {"help_without_display", {"--help"}, false, 0, "--skip-upgrade", ""},
      {"version_without_display", {"--version"}, false, 0, "qinghe ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    if (c.Offscreen) env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const QString& variable : c.Env)
      env.insert(variable.section('=', 0, 0), variable.section('=', 1));
    env.insert("QINGHE_SITE_CONFIG", TestTempDir() + "/no-site.ini");
    env.insert("XDG_DATA_HOME", FreshTestDir(QString("xdg-%1").arg(c.Name)));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QINGHE_PROGRAM), c.Args);
    ASSERT_TRUE(p.waitForStarted(10000));
    if (!p.waitForFinished(20000)) {
      p.kill();
      p.waitForFinished(5000);
      ADD_FAILURE() << "still running after 20 s: it opened its window";
      continue;
    }
    const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << S(err);
    EXPECT_EQ(p.exitCode(), c.ExitCode) << S(err);
    if (*c.Out) {
      EXPECT_TRUE(out.contains(c.Out)) << S(out);
    } else {
      EXPECT_TRUE(out.isEmpty()) << S(out);
    }
    if (*c.Err) {
      EXPECT_TRUE(err.contains(c.Err)) << S(err);
    } else {
      EXPECT_TRUE(err.isEmpty()) << S(err);
    }
    if (c.ExitCode == 2) {
      EXPECT_TRUE(err.contains("--full-screen")) << "the usage on stderr";
    }
    if (c.ExitCode == 1) {
      EXPECT_EQ(err.count('\n'), 1) << "one line: " << S(err);
    }
    if (QString(c.Name) == "version_without_display") {
      EXPECT_EQ(out, version);
    }
  }
}
