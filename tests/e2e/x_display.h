#pragma once

#include <QMap>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The real program on a private virtual X display (Xvfb), driven from
// outside as an operator would, with xdotool; for the Linux program and for
// the Windows one under Wine alike.

// A private Xvfb for the whole test program, 1280 x 900; Name is empty when
// it did not start.
class TVirtualDisplay {
 public:
  TVirtualDisplay();
  ~TVirtualDisplay();
  QString Name;
  // Starts it again with a screen of another size (the screens of desks
  // at 125 and 150 %); every program on it must have ended.
  void Restart(const QSize& screen);

 private:
  void Start(const QSize& screen);
  void Stop();
  QProcess FProcess;
};
TVirtualDisplay& VirtualDisplay();

// A window manager (openbox) on the display for as long as it lives. A desk
// always has one; a bare Xvfb has none, and Wine's X11 driver then waits
// two seconds for one each time it hides a managed window. Running is false
// when it did not start or never took the display.
class TWindowManager {
 public:
  TWindowManager();
  ~TWindowManager();
  bool Running() const { return FRunning; }

 private:
  QTemporaryDir FConfig;
  QProcess FProcess;
  bool FRunning = false;
};

// Runs xdotool on the display; its standard output.
QString XDo(const QStringList& args, int timeoutMs = 30000);

// The first visible window whose title matches, waiting for it; empty on
// time-out.
QString WaitForWindow(const QString& titleRegex, int timeoutMs = 60000);

// What xprop says of one property of the window ("NAME(TYPE) = ..." or
// "NAME:  not found.").
QString XProperty(const QString& window, const QString& name);

// Gives the window the keyboard and presses Return in it (a message box's
// default button).
void PressReturnIn(const QString& window);

// The whole display as a PNG file; false when it could not be taken.
bool Screenshot(const QString& pngFile);

// The command line of every running process of this computer, by process
// id, as /proc shows it: how a test finds a program that another process
// (a restart script) started.
QMap<qint64, QStringList> RunningCommandLines();

// Asks the window to close as a window manager does (a WM_PROTOCOLS client
// message naming WM_DELETE_WINDOW): the caption's close button.
bool AskToClose(const QString& window);
