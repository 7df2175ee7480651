#pragma once

#include <QString>

// What the command line says about the window system: Qt's own -platform and
// -display options, empty when not given.
struct TDisplayChoice {
  QString Platform;
  QString Display;
};

// Why Qt would find no display to open the window on, in one short line, or
// empty when there is one. Asked before the application object exists: Qt
// ends the process with an abort when its platform finds no display. A
// platform that needs no display server (offscreen, minimal, a frame buffer)
// always has one, and so has a Windows desktop.
QString WhyNoDisplay(const TDisplayChoice& choice);
