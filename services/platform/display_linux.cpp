/*
 * Works out whether a window could be opened by walking the platforms Qt would try. WhyNoDisplay
 * takes the list from the options, else the environment; the first entry whose checks pass ends
 * the walk with an empty answer, and each one that fails adds its reason to the final line. The
 * probes come in through TDisplaySystem, while the environment is read directly whichever probes
 * are given.
 */
#include "services/platform/display.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {
QString Variable(const char* name) { return qEnvironmentVariable(name).trimmed(); }

bool ConnectsToX(const QString& display) {
  if (display.isEmpty()) return false;
  xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
  // xcb_connect hands back a connection object even when it fails, so the error has to be asked
  // for, and the object released in both cases.
  const bool ok = c && xcb_connection_has_error(c) == 0;
  if (c) xcb_disconnect(c);
  return ok;
}

bool ConnectsToWayland(const QString& socketPath) {
  const QByteArray path = QFile::encodeName(socketPath);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating null that the zeroed address supplies: with the
  // 108 bytes of Linux, 107 are the longest accepted. A longer path counts as no compositor.
  if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// The folders Qt looks for platform plugins in, as it does before the
// application object exists.
QStringList PluginFolders() {
  QStringList folders;
  for (const QString& p : Variable("QT_QPA_PLATFORM_PLUGIN_PATH").split(':', Qt::SkipEmptyParts))
    folders << p;
  // These entries are plugin roots, so "/opt/p" becomes "/opt/p/platforms"; the entries of the
  // variable above are searched as they stand.
  for (const QString& p : Variable("QT_PLUGIN_PATH").split(':', Qt::SkipEmptyParts))
    folders << p + QStringLiteral("/platforms");
  folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  // The program's own folder comes from /proc, since QCoreApplication::applicationDirPath() needs
  // the application object.
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (!self.isEmpty()) folders << QFileInfo(self).path() + QStringLiteral("/platforms");
  return folders;
}

// The plugin's keys, from its metadata, as Qt's own loader reads them
// (without loading the library).
bool HasPlatformPlugin(const QString& platform) {
  for (const QString& folder : PluginFolders())
    for (const QFileInfo& file : QDir(folder).entryInfoList({"*.so"}, QDir::Files)) {
      // One plugin may list several keys; a file without such metadata yields an empty array and
      // is passed over.
      const QJsonArray keys =
          QPluginLoader(file.filePath()).metaData().value("MetaData").toObject().value("Keys").toArray();
      for (const auto& key : keys)
        if (key.toString().compare(platform, Qt::CaseInsensitive) == 0) return true;
    }
  return false;
}

// The socket the Wayland client library connects to.
QString WaylandSocket() {
  QString name = Variable("WAYLAND_DISPLAY");
  if (name.isEmpty()) name = QStringLiteral("wayland-0");
  if (name.startsWith('/')) return name;
  const QString runtime = Variable("XDG_RUNTIME_DIR");
  // With nothing set but XDG_RUNTIME_DIR=/run/user/1000 this gives /run/user/1000/wayland-0. An
  // empty result means a relative name has no folder to stand in, which WhyNoDisplay counts as no
  // compositor.
  return runtime.isEmpty() ? QString() : runtime + '/' + name;
}
}  // namespace

TDisplaySystem RealDisplaySystem() { return {&ConnectsToX, &ConnectsToWayland, &HasPlatformPlugin}; }

QString WhyNoDisplay(const TDisplayChoice& choice, const TDisplaySystem& system) {
  const QString display = choice.Display.isEmpty() ? Variable("DISPLAY") : choice.Display;
  const QString given =
      (choice.Platform.isEmpty() ? Variable("QT_QPA_PLATFORM") : choice.Platform).trimmed();
  QStringList platforms;
  if (!given.isEmpty()) {
    platforms = given.split(';', Qt::SkipEmptyParts);
  } else {
    // Qt's own order: X11 where DISPLAY is set, Wayland first where
    // WAYLAND_DISPLAY or the session says so, X11 in any case.
    if (!Variable("WAYLAND_DISPLAY").isEmpty() || Variable("XDG_SESSION_TYPE") == "wayland")
      platforms << QStringLiteral("wayland");
    platforms << QStringLiteral("xcb");
    // A size of 1 means that only xcb was added, so neither system is named and one plain line
    // replaces the list of reasons.
    if (display.isEmpty() && platforms.size() == 1)
      return QStringLiteral("没有图形显示（DISPLAY 和 WAYLAND_DISPLAY 都没有设置）");
  }
  // A list ("wayland;xcb") is tried in order until one platform starts.
  QStringList why;
  for (const QString& entry : platforms) {
    // Options after a colon are cut off before comparing: "xcb:name=value" is checked as "xcb".
    const QString name = entry.section(':', 0, 0).trimmed().toLower();
    if (name == QLatin1String("xcb")) {
      if (display.isEmpty())
        why << QStringLiteral("xcb 需要 DISPLAY");
      else if (!system.PluginInstalled(name))
        why << QStringLiteral("没有 Qt 的 xcb 插件");
      else if (!system.XServerAnswers(display))
        why << QStringLiteral("无法连接 DISPLAY=%1").arg(display);
      else
        return QString();
    } else if (name.startsWith(QLatin1String("wayland"))) {
      const QString socket = WaylandSocket();
      if (!system.PluginInstalled(name))
        why << QStringLiteral("没有 Qt 的 Wayland 插件（%1）").arg(name);
      else if (socket.isEmpty() || !system.WaylandAnswers(socket))
        why << QStringLiteral("%1 需要 WAYLAND_DISPLAY 的显示服务").arg(name);
      else
        return QString();
    } else {
      // Any other platform counts as needing no server and is not probed, so "xcb;offscreen" gives
      // an empty answer even when xcb has failed.
      return QString();
    }
  }
  return QStringLiteral("没有图形显示（%1）").arg(why.join(QStringLiteral("，")));
}
