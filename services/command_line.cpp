/*
 * Checks the command line and decides whether it is answered with a text, such as the usage, the
 * version or an error, or the program may go on. The argc/argv form decodes the arguments, has the
 * list form judge them, prints the answer and returns its exit code. The check for a display is
 * passed in as a function, so the judging itself does not depend on a real one. HasOption is a
 * separate, plain search for one option.
 */
#include "services/command_line.h"

#include "services/app_identity.h"
#include "services/app_version.h"
#include "services/platform/console.h"
#include "services/platform/folders.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {
// The command's own name, which --version and the error lines begin with.
const char* const CommandName = "qinghe";

// Qt's general options, which the application object takes from the command
// line itself; each with whether the argument after it is its value.
struct TQtOption {
  const char* Name;
  bool TakesValue;
};
constexpr TQtOption QtOptions[] = {
    {"platform", true},  {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true},    {"qwindowgeometry", true},    {"qwindowicon", true},
    {"qwindowtitle", true}, {"session", true},          {"style", true},
    {"stylesheet", true}, {"display", true},           {"geometry", true},
    {"reverse", false},  {"widgetcount", false},       {"nograb", false},
    {"dograb", false},   {"sync", false},
};

const QStringList ProgramOptions{"admin", "skip-upgrade", "full-screen", "help", "h", "version"};

// The name of an option given as -name or --name; empty for anything else.
QString OptionName(const QString& argument) {
  // The two-dash form is tested first, otherwise "--help" would give "-help". A bare "-" or "--"
  // gives an empty name and is refused like a stray argument.
  if (argument.startsWith(QLatin1String("--"))) return argument.mid(2);
  if (argument.startsWith('-')) return argument.mid(1);
  return QString();
}

TCommandLineAnswer Refusal(const QString& why) {
  return {2, true, QStringLiteral("%1: %2\n\n").arg(QLatin1String(CommandName), why) + UsageText()};
}
}  // namespace

bool HasOption(const QStringList& arguments, const QString& name) {
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments.at(i);
    if (a == '-' + name || a == "--" + name) return true;
  }
  return false;
}

bool HasOption(const QString& name) {
  // QCoreApplication::arguments needs the application object; before it exists every option counts
  // as not given.
  return QCoreApplication::instance() && HasOption(QCoreApplication::arguments(), name);
}

QString UsageText() {
  // Both values go in with one arg call, so a "%1" inside a value is not taken for a placeholder.
  return QStringLiteral(
             "用法：qinghe [选项]\n"
             "%1：打印包覆机和倒筒机筒子的内标签。\n"
             "\n"
             "选项（写作 -名称 或 --名称）：\n"
             "  --admin         比已发布的版本新时，把本程序发布到应用数据库\n"
             "  --skip-upgrade  启动时不检查更新\n"
             "  --full-screen   传给更新后重新启动的程序\n"
             "  --help          显示本说明并退出\n"
             "  --version       显示版本并退出\n"
             "另外接受 Qt 的通用选项，如 -platform 名称、-style 名称。\n"
             "\n"
             "站点设置：环境变量 QINGHE_SITE_CONFIG 指定的文件，否则程序旁的 site.ini，\n"
             "否则 %2。\n")
      .arg(ApplicationName, QDir::toNativeSeparators(SystemSiteSettingsFile()));
}

TCommandLineAnswer AnswerCommandLine(const QStringList& arguments,
                                     const TWhyNoDisplay& whyNoDisplay) {
  TDisplayChoice display;
  bool help = false, version = false;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments.at(i);
    const QString name = OptionName(a);
    if (name.isEmpty()) return Refusal(QStringLiteral("多余的参数：%1").arg(a));
    if (ProgramOptions.contains(name)) {
      // Only noted here, not answered yet: the scan goes on, so "--help --bogus" is refused for
      // its second option instead of showing the help as a success.
      help = help || name == QLatin1String("help") || name == QLatin1String("h");
      version = version || name == QLatin1String("version");
      continue;
    }
    const TQtOption* qt = nullptr;
    for (const TQtOption& o : QtOptions)
      if (name == QLatin1String(o.Name)) qt = &o;
    if (!qt) return Refusal(QStringLiteral("未知的选项：%1").arg(a));
    if (!qt->TakesValue) continue;
    if (i + 1 >= arguments.size()) return Refusal(QStringLiteral("选项 %1 缺少值").arg(a));
    // Steps over the value so that the loop does not judge it as an argument of its own: in
    // "qinghe -platform offscreen --version" the value at index 2 is taken here and the loop goes
    // on at 3. When an option is repeated, its last value counts.
    const QString& value = arguments.at(++i);
    if (name == QLatin1String("platform")) display.Platform = value;
    if (name == QLatin1String("display")) display.Display = value;
  }
  // Help wins over version, and both are answered before the display is checked, so they work
  // where no window can be opened.
  if (help) return {0, false, UsageText()};
  if (version)
    return {0, false,
            QStringLiteral("%1 %2 (%3)\n")
                .arg(QLatin1String(CommandName), QString::fromUtf8(APP_VERSION), TargetOS)};
  // An empty reason means that a window can be opened. Exit code 1 marks this failure, 2 a command
  // line that was refused.
  const QString why = whyNoDisplay(display);
  if (!why.isEmpty())
    return {1, true,
            QStringLiteral("%1: 无法打开窗口：%2\n").arg(QLatin1String(CommandName), why)};
  return {};
}

TCommandLineAnswer AnswerCommandLine(const QStringList& arguments) {
  return AnswerCommandLine(arguments, [](const TDisplayChoice& c) { return WhyNoDisplay(c); });
}

void WriteToConsole(const TCommandLineAnswer& answer) {
  if (answer.Text.isEmpty()) return;
  PrintForPerson(answer.OnStandardError ? stderr : stdout, answer.Text);
}

int AnswerCommandLine(int argc, char** argv) {
  QStringList args;
  // Decoded by hand from argv, so this form needs no application object.
  for (int i = 0; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
  const TCommandLineAnswer answer = AnswerCommandLine(args);
  WriteToConsole(answer);
  return answer.ExitCode;
}
