#pragma once

#include <QtGlobal>

#include <functional>

class QObject;

// While the user-interface thread waits for a server it serves every event
// but the operator's input, so that no handler of theirs runs in the middle
// of a statement. Qt counts a window's close request as input too, and would
// keep it until the statement is done, which may be the whole read timeout.
// These let the program hear the request at once; the request itself goes on
// as before.

// Calls heard(window) on the user-interface thread, with the native id of
// the window asked to close, as soon as the system asks one of the
// program's windows to close. A later call takes the place of an earlier
// one; the watch ends with context.
void WatchCloseRequests(QObject* context, std::function<void(quintptr window)> heard);

// Hands the watch the close requests still waiting in the thread's message
// queue. To be called right before events are served during a wait: Qt's
// event loop takes a posted request out of the queue and keeps it with the
// operator's input.
void DeliverQueuedCloseRequests();
