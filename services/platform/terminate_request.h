#pragma once

#include <functional>

class QObject;

// Runs action on the user-interface thread when the system asks the program
// to end: SIGTERM (a logout, a service manager, kill) or SIGINT (Ctrl+C) on
// Linux. Windows asks the program's windows themselves, so there nothing is
// installed. Once per process, on the user-interface thread; when context
// goes, the signals end the process as before.
void OnTerminateRequest(QObject* context, std::function<void()> action);
