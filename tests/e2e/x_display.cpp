/*
 * Starts a private Xvfb and, where a test wants one, an openbox on it, and drives the programs
 * there with xdotool, xprop, import and xcb. The first call of VirtualDisplay() starts the server,
 * and the helpers read its Name anew for each process or connection they open. Window ids travel
 * as decimal strings, from WaitForWindow() into XProperty(), PressReturnIn() and AskToClose().
 * Failures come back as empty strings or false, not as exceptions.
 */
#include "tests/e2e/x_display.h"

#include "tests/support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTest>

#include <cstdlib>
#include <cstring>

#include <unistd.h>
#include <xcb/xcb.h>

TVirtualDisplay::TVirtualDisplay() { Start(QSize(1280, 900)); }

TVirtualDisplay::~TVirtualDisplay() { Stop(); }

// The new server may get another number. Processes started afterwards learn it through
// DisplayEnvironment(); one started before keeps the old DISPLAY.
void TVirtualDisplay::Restart(const QSize& screen) {
  Stop();
  Start(screen);
}

// Name is set only once the server's socket exists, so a non-empty Name means that clients can
// connect.
void TVirtualDisplay::Start(const QSize& screen) {
  Name.clear();
  const QString size = QString("%1x%2x24").arg(screen.width()).arg(screen.height());
  // The process id spreads test programs running side by side over 90 to 139: id 1234 gives 34 and
  // starts at 124. A number with a socket or a lock file is taken, and the next one is tried, up
  // to 199.
  for (int n = 90 + getpid() % 50; n < 200; ++n) {
    if (QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(n)) ||
        QFileInfo::exists(QString("/tmp/.X%1-lock").arg(n)))
      continue;
    // -noreset: a server that resets when its last client leaves refuses the
    // next program that connects during the reset.
    FProcess.start("Xvfb",
                   {QString(":%1").arg(n), "-screen", "0", size, "-nolisten", "tcp", "-noreset"});
    // An Xvfb that cannot be started at all would fail on the other numbers too, so the search
    // ends here.
    if (!FProcess.waitForStarted(10000)) return;
    QElapsedTimer t;
    t.start();
    // The server ends by itself when somebody else took the number after the check above; the loop
    // then stops early and the next number gets its turn.
    while (t.elapsed() < 10000 && FProcess.state() == QProcess::Running) {
      if (QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(n))) {
        Name = QString(":%1").arg(n);
        return;
      }
      // Waiting this way keeps Qt's events running, which is how state() learns that the process
      // has ended.
      QTest::qWait(50);
    }
    // One QProcess runs one program at a time, so a server that never made its socket must be gone
    // before the next start.
    FProcess.kill();
    FProcess.waitForFinished();
  }
}

void TVirtualDisplay::Stop() {
  if (FProcess.state() == QProcess::NotRunning) return;
  FProcess.terminate();
  FProcess.waitForFinished(5000);
}

TVirtualDisplay& VirtualDisplay() {
  static TVirtualDisplay display;
  return display;
}

namespace {
QProcessEnvironment DisplayEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", VirtualDisplay().Name);
  return env;
}

// A program that does not start gives an empty string, the same as one that prints nothing.
QString XProp(const QStringList& args) {
  QProcess p;
  p.setProcessEnvironment(DisplayEnvironment());
  p.start("xprop", args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
}  // namespace

// Returns with FRunning still false when openbox does not start, ends early or has not taken the
// display within ten seconds.
TWindowManager::TWindowManager() {
  FProcess.setProcessEnvironment(DisplayEnvironment());
  // No session manager and no key or mouse bindings of its own: the keys a
  // test presses (Alt+F4 among them) reach the window, as on Windows.
  const QString config = FConfig.filePath("rc.xml");
  WriteFileBytes(config,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                 "  <keyboard/>\n  <mouse/>\n"
                 "</openbox_config>\n");
  FProcess.start("openbox", {"--sm-disable", "--config-file", config});
  if (!FProcess.waitForStarted(10000)) return;
  // It has taken the display once it names its check window on the root.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 10000 && FProcess.state() == QProcess::Running) {
    if (XProp({"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id")) {
      FRunning = true;
      return;
    }
    QTest::qWait(100);
  }
}

TWindowManager::~TWindowManager() {
  if (FProcess.state() == QProcess::NotRunning) return;
  FProcess.terminate();
  // The manager has to be gone before its property is removed below, so one that ignores the
  // request is killed.
  if (!FProcess.waitForFinished(5000)) {
    FProcess.kill();
    FProcess.waitForFinished();
  }
  // The root keeps the property of a manager that has gone: the next one
  // must not take it for its own.
  XProp({"-root", "-remove", "_NET_SUPPORTING_WM_CHECK"});
}

QString XDo(const QStringList& args, int timeoutMs) {
  QProcess p;
  p.setProcessEnvironment(DisplayEnvironment());
  p.start("xdotool", args);
  p.waitForFinished(timeoutMs);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The time is checked between searches, and one search may itself take as long as XDo() allows, so
// the wait can outlast timeoutMs.
QString WaitForWindow(const QString& titleRegex, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    const QString ids = XDo({"search", "--onlyvisible", "--name", titleRegex});
    // xdotool prints one id per line; the first is taken when several windows match.
    if (!ids.isEmpty()) return ids.split('\n').first();
    QTest::qWait(200);
  }
  return QString();
}

QString XProperty(const QString& window, const QString& name) {
  return XProp({"-id", window, name});
}

void PressReturnIn(const QString& window) {
  // --sync holds xdotool until the window has the focus, so Return is not sent ahead of it.
  XDo({"windowfocus", "--sync", window});
  XDo({"key", "--window", window, "Return"});
}

bool Screenshot(const QString& pngFile) {
  QDir().mkpath(QFileInfo(pngFile).path());
  // With the old picture gone, the file found at the end can only come from this call.
  QFile::remove(pngFile);
  QProcess import;
  import.setProcessEnvironment(DisplayEnvironment());
  import.start("import", {"-window", "root", pngFile});
  return import.waitForFinished(30000) && import.exitCode() == 0 && QFileInfo::exists(pngFile);
}

QMap<qint64, QStringList> RunningCommandLines() {
  QMap<qint64, QStringList> lines;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    // /proc also holds directories such as "sys" that are no processes; their names do not convert
    // to a number.
    if (!ok) continue;
    QByteArray raw = ReadFileBytes("/proc/" + entry + "/cmdline");
    // Each argument ends with a NUL: "sh", "-c", "x" would split into four parts, the last one
    // empty, if the final NUL stayed.
    if (raw.endsWith('\0')) raw.chop(1);
    QStringList args;
    // An empty command line, as kernel threads have, still splits into one empty part, so the list
    // has one element.
    for (const QByteArray& a : raw.split('\0')) args.append(QString::fromLocal8Bit(a));
    lines.insert(pid, args);
  }
  return lines;
}

bool AskToClose(const QString& window) {
  xcb_connection_t* connection = xcb_connect(VirtualDisplay().Name.toLocal8Bit().constData(), nullptr);
  // xcb_connect() returns a connection object even on failure, and that too must be given back.
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return false;
  }
  const auto atom = [&](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
  };
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  // Takes the id in decimal, as xdotool prints it; a "0x" form would turn into 0.
  message.window = xcb_window_t(window.toULong());
  message.type = atom("WM_PROTOCOLS");
  message.data.data32[0] = atom("WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server delivers the message to the client that created the
  // window.
  xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  // A round trip before leaving: the server has dealt with the message by
  // its answer. Disconnecting right after the flush lost the message now and
  // then, as if it had never been sent.
  xcb_get_input_focus_reply_t* synced =
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  // True says that the server answered, not that the program has closed its window.
  const bool sent = synced != nullptr;
  std::free(synced);
  xcb_disconnect(connection);
  return sent;
}
