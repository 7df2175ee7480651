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
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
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

// Qt aborts the process when its platform finds no display; the program asks
// first. Platforms that need no display server always have one.
TEST(DisplayLinux, FoundFromTheEnvironmentAndQtsOptions) {
  const QString runtime = FreshTestDir("runtime-with-wayland");
  const QString waylandSocket = runtime + "/wayland-0";
  WriteFileBytes(waylandSocket, "");
  const QByteArray runtimeDir = runtime.toUtf8();
  const struct {
    const char* Name;
    std::map<const char*, const char*> Env;
    TDisplayChoice Choice;
    bool Available;
  } cases[] = {
      {"nothing_at_all", {}, {}, false},
      {"empty_display", {{"DISPLAY", ""}}, {}, false},
      {"x11", {{"DISPLAY", ":0"}}, {}, true},
      {"wayland", {{"WAYLAND_DISPLAY", "wayland-1"}}, {}, true},
      {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, true},
      {"minimal_with_options", {{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, {}, true},
      {"xcb_without_display", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "w"}}, {}, false},
      {"wayland_without_its_display", {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, {},
       false},
      {"wayland_at_its_default_socket",
       {{"QT_QPA_PLATFORM", "wayland"}, {"XDG_RUNTIME_DIR", runtimeDir.constData()}}, {}, true},
      {"a_list_falls_back", {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}, {}, true},
      {"the_platform_option_wins", {{"QT_QPA_PLATFORM", "offscreen"}}, {"xcb", ""}, false},
      {"the_platform_option_offscreen", {}, {"offscreen", ""}, true},
      {"the_display_option", {{"QT_QPA_PLATFORM", "xcb"}}, {"", ":3"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TEnvironment env(c.Env);
    const QString why = WhyNoDisplay(c.Choice);
    EXPECT_EQ(why.isEmpty(), c.Available) << why.toStdString();
    EXPECT_FALSE(why.contains('\n'));
  }
}
