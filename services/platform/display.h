#pragma once

#include <QString>

#include <functional>

// What the command line says about the window system: Qt's own -platform and
// -display options, empty when not given.
struct TDisplayChoice {
  QString Platform;
  QString Display;
};

// What the answer asks of the system; a test answers for it.
struct TDisplaySystem {
  // An X server takes a connection at that display name.
  std::function<bool(const QString& display)> XServerAnswers;
  // A Wayland compositor takes a connection at that socket.
  std::function<bool(const QString& socketPath)> WaylandAnswers;
  // Qt has a platform plugin of that name ("xcb", "wayland", ...).
  std::function<bool(const QString& platform)> PluginInstalled;
};
// The system itself.
TDisplaySystem RealDisplaySystem();

// Why Qt would find no display to open the window on, in one short line, or
// empty when there is one. Asked before the application object exists: Qt
// ends the process with an abort when none of the platforms it tries starts.
// The platforms are Qt's own choice (the -platform option, QT_QPA_PLATFORM,
// else Wayland where WAYLAND_DISPLAY or a Wayland session says so, and X11),
// tried in order: X11 needs an X server that answers at its display, Wayland
// Qt's Wayland plugin and a compositor that answers. A platform that needs no
// display server (offscreen, minimal, a frame buffer) always has one, and so
// has a Windows desktop.
QString WhyNoDisplay(const TDisplayChoice& choice,
                     const TDisplaySystem& system = RealDisplaySystem());
