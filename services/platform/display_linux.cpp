#include "services/platform/display.h"

#include <QFileInfo>

namespace {
QString Variable(const char* name) { return qEnvironmentVariable(name).trimmed(); }

// The Wayland client library connects to WAYLAND_DISPLAY, else to
// "wayland-0" in the runtime folder.
bool WaylandReachable() {
  if (!Variable("WAYLAND_DISPLAY").isEmpty()) return true;
  const QString runtime = Variable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + "/wayland-0");
}
}  // namespace

QString WhyNoDisplay(const TDisplayChoice& choice) {
  const bool x11 = !(choice.Display.isEmpty() ? Variable("DISPLAY") : choice.Display).isEmpty();
  const QString platforms =
      (choice.Platform.isEmpty() ? Variable("QT_QPA_PLATFORM") : choice.Platform).trimmed();
  if (platforms.isEmpty()) {
    // Qt picks X11 or Wayland by itself.
    if (x11 || !Variable("WAYLAND_DISPLAY").isEmpty()) return QString();
    return QStringLiteral("没有图形显示（DISPLAY 和 WAYLAND_DISPLAY 都没有设置）");
  }
  // A list ("wayland;xcb") is tried in order until one platform starts.
  QStringList needs;
  for (const QString& entry : platforms.split(';', Qt::SkipEmptyParts)) {
    const QString name = entry.section(':', 0, 0).trimmed().toLower();
    if (name == QLatin1String("xcb")) {
      if (x11) return QString();
      needs << QStringLiteral("xcb 需要 DISPLAY");
    } else if (name.startsWith(QLatin1String("wayland"))) {
      if (WaylandReachable()) return QString();
      needs << QStringLiteral("%1 需要 WAYLAND_DISPLAY").arg(name);
    } else {
      return QString();
    }
  }
  return QStringLiteral("没有图形显示（平台 %1）").arg(needs.join(QStringLiteral("，")));
}
