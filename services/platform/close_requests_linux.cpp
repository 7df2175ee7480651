#include "services/platform/close_requests.h"

// On Linux the system's request to end is SIGTERM, which is heard during a
// wait already (see terminate_request.h). A close asked for by the window
// manager (a WM_PROTOCOLS client message naming WM_DELETE_WINDOW) reaches
// the window's close event during a wait: the wait serves all of Qt's
// events, since Qt's X code, told to leave the input for later, would keep
// that message with it, before any native event filter sees it.
void WatchCloseRequests(QObject*, std::function<void(quintptr)>) {}

void DeliverQueuedCloseRequests() {}
