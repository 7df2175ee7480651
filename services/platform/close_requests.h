#pragma once

#include <QtGlobal>

#include <functional>

class QObject;

// While the user-interface thread waits for a server, a close request has
// to be heard at once: it ends the wait, which could otherwise last the
// whole read timeout. The wait serves every event and holds only the
// operator's input (deferred_input.h), so a request Qt passes on reaches
// the window's close event. These hear a request on the system's side as
// well, before Qt has a say in it; the request itself goes on as before.

// Calls heard(window) on the user-interface thread, with the native id of
// the window asked to close, as soon as the system asks one of the
// program's windows to close. A later call takes the place of an earlier
// one; the watch ends with context.
void WatchCloseRequests(QObject* context, std::function<void(quintptr window)> heard);

// Hands the watch the close requests still waiting in the thread's message
// queue. To be called right before events are served during a wait: Qt's
// event loop, when told to leave the operator's input for later, takes a
// posted request out of the queue and keeps it with that input.
void DeliverQueuedCloseRequests();
