#include "services/platform/display.h"
#include "tests/support/test_paths.h"

#include <QDir>

#include <gtest/gtest.h>

#include <map>

namespace {
// Sets the variables for its life and puts the old values back.
class TEnvironment {
 public:
  explicit TEnvironment(const std::map<const char*, const char*>& values) {
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE"}) {
      FOld.emplace(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                         : std::nullopt);
      qunsetenv(name);
    }
    for (const auto& [name, value] : values) qputenv(name, value);
  }
  ~TEnvironment() {
    for (const auto& [name, value] : FOld) {
      if (value) qputenv(name, *value);
      else qunsetenv(name);
    }
  }

 private:
  std::map<const char*, std::optional<QByteArray>> FOld;
};
}  // namespace

// Qt aborts the process when none of the platforms it tries starts; the
// program asks first. Platforms that need no display server always have one.
// The system here: an X server answers at :0 only, a compositor at
// <runtime>/wayland-0 only, and Qt has the xcb plugin (and the Wayland one
// where the case says so).
TEST(DisplayLinux, FoundFromTheEnvironmentAndQtsOptions) {
  const QByteArray runtime = "/run/user/1000";
  const struct {
    const char* Name;
    std::map<const char*, const char*> Env;
    TDisplayChoice Choice;
    bool Available;
    bool WaylandPlugin = true;
  } cases[] = {
      {"nothing_at_all", {}, {}, false},
      {"empty_display", {{"DISPLAY", ""}}, {}, false},
      {"x11", {{"DISPLAY", ":0"}}, {}, true},
      {"an_x_display_that_is_gone", {{"DISPLAY", ":7"}}, {}, false},
      {"wayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", runtime.constData()}}, {},
       true},
      {"a_wayland_display_that_is_gone",
       {{"WAYLAND_DISPLAY", "wayland-5"}, {"XDG_RUNTIME_DIR", runtime.constData()}}, {}, false},
      {"wayland_without_qts_plugin",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", runtime.constData()}}, {}, false,
       false},
      {"wayland_without_its_plugin_falls_back_to_x11",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", runtime.constData()}, {"DISPLAY", ":0"}},
       {}, true, false},
      {"a_wayland_session_without_its_plugin",
       {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":7"}}, {}, false, false},
      {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, true},
      {"minimal_with_options", {{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, {}, true},
      {"xcb_without_display", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "w"}}, {}, false},
      {"wayland_without_its_display", {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, {},
       false},
      {"wayland_at_its_default_socket",
       {{"QT_QPA_PLATFORM", "wayland"}, {"XDG_RUNTIME_DIR", runtime.constData()}}, {}, true},
      {"a_list_falls_back", {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}, {}, true},
      {"the_platform_option_wins", {{"QT_QPA_PLATFORM", "offscreen"}}, {"xcb", ""}, false},
      {"the_platform_option_offscreen", {}, {"offscreen", ""}, true},
      {"the_display_option", {{"QT_QPA_PLATFORM", "xcb"}}, {"", ":0"}, true},
      {"the_display_option_names_a_gone_display", {{"DISPLAY", ":0"}}, {"", ":7"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TEnvironment env(c.Env);
    TDisplaySystem system;
    system.XServerAnswers = [](const QString& display) { return display == ":0"; };
    system.WaylandAnswers = [&](const QString& socket) { return socket == runtime + "/wayland-0"; };
    system.PluginInstalled = [&](const QString& platform) {
      return platform == "xcb" || (c.WaylandPlugin && platform.startsWith("wayland"));
    };
    const QString why = WhyNoDisplay(c.Choice, system);
    EXPECT_EQ(why.isEmpty(), c.Available) << why.toStdString();
    EXPECT_FALSE(why.contains('\n'));
  }
}

// The system's own answers: a real X display, a socket nobody listens on.
TEST(DisplayLinux, TheSystemsAnswers) {
  const TDisplaySystem system = RealDisplaySystem();
  EXPECT_TRUE(system.PluginInstalled("xcb")) << "Qt's xcb plugin (package libqt6gui6)";
  EXPECT_TRUE(system.PluginInstalled("offscreen"));
  EXPECT_FALSE(system.PluginInstalled("no-such-platform"));
  EXPECT_FALSE(system.XServerAnswers(""));
  EXPECT_FALSE(system.XServerAnswers(":4093"));
  EXPECT_FALSE(system.WaylandAnswers(TestTempDir() + "/no-compositor"));
}
