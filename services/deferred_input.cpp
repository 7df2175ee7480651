#include "services/deferred_input.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace {
// What the operator does, as opposed to what the program or the window
// system does: a close request, painting, focus and activation, the pointer
// entering a widget pass. ShortcutOverride passes too: it only asks the focus
// widget whether it takes the key itself, and the shortcut that follows
// when it does not is held.
bool IsOperatorInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
      return true;
    default:
      return false;
  }
}
}  // namespace

TDeferredInput::TDeferredInput(std::function<bool()> holding)
    : FHolding(std::move(holding)), FReleaseTimer(new QTimer(this)) {
  FReleaseTimer->setSingleShot(true);
  connect(FReleaseTimer, &QTimer::timeout, this, [this] { Release(); });
  QCoreApplication::instance()->installEventFilter(this);
}

TDeferredInput::~TDeferredInput() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool TDeferredInput::eventFilter(QObject* receiver, QEvent* event) {
  if (!IsOperatorInput(event->type())) return false;
  // What is being handed on passes, with all it leads to (a modal box it
  // opens answered included), unless it starts a wait of its own.
  if (!FHolding() && (FHeld.empty() || FReleasing)) return false;
  // Only where the pointer ended up matters of a run of moves; a wait of
  // many seconds would otherwise keep every one of them.
  if (event->type() == QEvent::MouseMove && !FHeld.empty() &&
      FHeld.back().Event->type() == QEvent::MouseMove && FHeld.back().Receiver == receiver) {
    FHeld.back().Event.reset(event->clone());
    return true;
  }
  FHeld.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
  if (!FReleaseTimer->isActive()) FReleaseTimer->start(0);
  return true;
}

void TDeferredInput::Release() {
  // Asked again from an event loop that a handed-on event's handler runs:
  // the outer call goes on once that handler is done.
  if (FReleasing) return;
  FReleasing = true;
  const QPointer<TDeferredInput> alive(this);
  // One at a time, synchronously: input that comes while a handler runs (or
  // while it waits for a statement of its own) queues behind the rest, so
  // the order stays the operator's.
  while (!FHeld.empty() && !FHolding()) {
    THeld next = std::move(FHeld.front());
    FHeld.pop_front();
    if (next.Receiver) QCoreApplication::sendEvent(next.Receiver, next.Event.get());
    // A handler may have ended the window, and this with it.
    if (!alive) return;
  }
  FReleasing = false;
  // Still waiting: looked at again shortly, not at every turn of the loop.
  if (!FHeld.empty()) FReleaseTimer->start(10);
}
