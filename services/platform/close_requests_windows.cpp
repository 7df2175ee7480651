#include "services/platform/close_requests.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <memory>

#include <windows.h>

namespace {
// Every WM_CLOSE reaches a window procedure through this filter: sent (the
// caption's close button, Alt+F4) or dispatched from the queue.
class TCloseFilter : public QAbstractNativeEventFilter {
 public:
  void Watch(QObject* context, std::function<void(quintptr)> heard) {
    FContext = context;
    FHeard = std::move(heard);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "windows_generic_MSG" || !FContext) return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_CLOSE) FHeard(reinterpret_cast<quintptr>(msg->hwnd));
    return false;
  }

 private:
  QPointer<QObject> FContext;
  std::function<void(quintptr)> FHeard;
};

std::unique_ptr<TCloseFilter> GFilter;
}  // namespace

void WatchCloseRequests(QObject* context, std::function<void(quintptr window)> heard) {
  if (!GFilter) {
    GFilter = std::make_unique<TCloseFilter>();
    QCoreApplication::instance()->installNativeEventFilter(GFilter.get());
  }
  GFilter->Watch(context, std::move(heard));
}

void DeliverQueuedCloseRequests() {
  // Posted by the task bar's "close window", Task Manager and a logout.
  // Dispatched here, the request reaches the window procedure, and so the
  // filter, before Qt's loop can put it aside.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE)) DispatchMessageW(&msg);
}
