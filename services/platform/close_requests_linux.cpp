#include "services/platform/close_requests.h"

// On Linux the system's request to end is SIGTERM, which is heard during a
// wait already (see terminate_request.h). A close asked for by the window
// manager (a WM_PROTOCOLS client message naming WM_DELETE_WINDOW) is left in
// Qt's X event queue with the operator's input, before any native event
// filter sees it, until the wait ends.
void WatchCloseRequests(QObject*, std::function<void(quintptr)>) {}

void DeliverQueuedCloseRequests() {}
