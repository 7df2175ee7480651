#pragma once

class QWidget;

// Closes the window as the operator's close button would when the system
// asks the program to end: SIGTERM (a logout, a service manager, kill) or
// SIGINT (Ctrl+C) on Linux. The close then follows the window's own rules
// (a connection attempt still running is cut short and its result ends the
// program), and the settings are saved as at every end. Windows asks the
// window itself, so there this does nothing. Once per process, on the
// user-interface thread; once the window is gone the signals end the
// process as before.
void CloseOnTerminateRequest(QWidget* window);
