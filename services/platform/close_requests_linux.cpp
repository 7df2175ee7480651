#include "services/platform/close_requests.h"

// On Linux the system's request to end is SIGTERM, which is heard during a
// wait already (see terminate_request.h). A close asked for by the window
// manager arrives as an X client message that Qt keeps with the input until
// the wait ends; the statement's own read timeout bounds that.
void WatchCloseRequests(QObject*, std::function<void(quintptr)>) {}

void DeliverQueuedCloseRequests() {}
