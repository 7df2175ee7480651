/*
 * Feeds AnswerCommandLine a table of argument lists and checks the exit code, the stream and the
 * text it gives back. A lambda stands in for the system's display check: it records the choice it
 * is handed and returns an empty string when a display is there, or a reason when not. Help and
 * version expect 0, a missing display 1, a bad argument 2; -1 comes with no text.
 */
#include "services/app_identity.h"
#include "services/app_version.h"
#include "services/command_line.h"

#include <gtest/gtest.h>

#include <optional>

namespace {
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

// What the command line answers before any window system is touched: the
// exit code, where the text goes, and whether a display was asked about.
TEST(CommandLine, AnswersBeforeTheWindowSystemStarts) {
  const QString version =
      QStringLiteral("qinghe %1 (%2)\n").arg(QString::fromUtf8(APP_VERSION), TargetOS);
  const struct {
    const char* Name;
    QStringList Args;
    bool Display;  // what the system answers about a display
    int ExitCode;
    bool OnStandardError;
    const char* Says;  // a part of the text (empty: no text at all)
    // nullopt means the question must not be asked at all, so help and version succeed even where
    // Display is false. A default TDisplayChoice means it is asked with no platform or display
    // named. For "--display :7 -reverse" only ":7" arrives.
    std::optional<TDisplayChoice> AskedFor;  // what the display question was given
  } cases[] = {
      {"no_options_with_a_display", {}, true, -1, false, "", TDisplayChoice{}},
      {"the_program_options", {"--admin", "-skip-upgrade", "--full-screen"}, true, -1, false, "",
       TDisplayChoice{}},
      {"help", {"--help"}, false, 0, false, "--skip-upgrade", std::nullopt},
      {"h", {"-h"}, false, 0, false, "--full-screen", std::nullopt},
      {"version", {"--version"}, false, 0, false, "", std::nullopt},
      {"unknown_option", {"--admin", "--bogus"}, true, 2, true, "--bogus", std::nullopt},
      {"unknown_option_even_with_help", {"--bogus", "--help"}, true, 2, true, "--bogus",
       std::nullopt},
      {"single_dash_unknown", {"-x"}, true, 2, true, "-x", std::nullopt},
      {"a_stray_argument", {"labels.txt"}, true, 2, true, "labels.txt", std::nullopt},
      {"qt_option_without_its_value", {"-style"}, true, 2, true, "-style", std::nullopt},
      {"qt_platform_option", {"-platform", "offscreen", "--skip-upgrade"}, true, -1, false, "",
       TDisplayChoice{"offscreen", ""}},
      {"qt_display_option", {"--display", ":7", "-reverse"}, true, -1, false, "",
       TDisplayChoice{"", ":7"}},
      {"no_display", {}, false, 1, true, "无法打开窗口", TDisplayChoice{}},
      {"no_display_for_the_administrator", {"--admin"}, false, 1, true, "无法打开窗口",
       TDisplayChoice{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QStringList args{"qinghe"};
    args += c.Args;
    // Declared inside the loop so that each row starts unasked; a value left from an earlier row
    // would hide a missing call.
    std::optional<TDisplayChoice> asked;
    const TCommandLineAnswer a = AnswerCommandLine(args, [&](const TDisplayChoice& choice) {
      asked = choice;
      return c.Display ? QString() : QStringLiteral("没有图形显示");
    });
    EXPECT_EQ(a.ExitCode, c.ExitCode);
    EXPECT_EQ(a.OnStandardError, c.OnStandardError);
    EXPECT_EQ(asked.has_value(), c.AskedFor.has_value());
    // The EXPECT above does not stop the test, so both optionals are checked before they are
    // dereferenced.
    if (asked && c.AskedFor) {
      EXPECT_EQ(asked->Platform, c.AskedFor->Platform);
      EXPECT_EQ(asked->Display, c.AskedFor->Display);
    }
    if (c.ExitCode == -1) {
      EXPECT_TRUE(a.Text.isEmpty()) << S(a.Text);
    } else {
      EXPECT_TRUE(a.Text.contains(QString::fromUtf8(c.Says))) << S(a.Text);
    }
    if (c.ExitCode == 2) {
      EXPECT_TRUE(a.Text.contains(UsageText())) << "the usage follows the error";
    }
    if (c.ExitCode == 1) {
      EXPECT_EQ(a.Text.count('\n'), 1) << "one line: " << S(a.Text);
    }
  }
  // Version is answered without the display question, so no callback is needed; here the whole
  // text is compared, newline included.
  const TCommandLineAnswer v = AnswerCommandLine({"qinghe", "--version"}, nullptr);
  EXPECT_EQ(v.Text, version) << "starts with the command's name, as qinghe-sign does";
}
