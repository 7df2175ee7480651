#include "services/deferred_input.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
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
  // What is being handed on passes, with all it leads to (a modal box it
  // opens answered included), unless it starts a wait of its own.
  const bool hold = FHolding() || (!FHeld.empty() && !FReleasing);
  if (event->type() == QEvent::ShortcutOverride) {
    // Taken as overridden while input is held: Qt then delivers the key as
    // a key press, which is held like any other. Which shortcut the key
    // makes, if any, is decided when it is handed on, by the window as it
    // stands then: a box opened meanwhile takes it, as it would have taken
    // the key pressed at that moment.
    if (!hold) return false;
    event->accept();
    return true;
  }
  if (!IsOperatorInput(event->type())) return false;
  if (!hold) return false;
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

QObject* TDeferredInput::ReceiverNow(const THeld& held) {
  switch (held.Event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod: {
      // Typing goes where typing goes now: the widget that has the focus
      // (in a box opened since, the box's), or what grabs the keyboard. As
      // the event is sent, not spontaneous, Qt looks its shortcuts up for
      // that widget first, with the rules of the moment. Keys typed into a
      // window that is gone meanwhile were meant for nothing else.
      if (!held.Receiver) return nullptr;
      if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
      if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
      if (QWidget* focus = QApplication::focusWidget()) return focus;
      return QApplication::activeWindow();
    }
    case QEvent::Shortcut: {
      // Resolved before the holding began (a shortcut Qt resolved on its
      // own): only for the window that is still the active one, never
      // behind a box.
      auto* widget = qobject_cast<QWidget*>(held.Receiver.data());
      if (!widget || !widget->isEnabled() || widget->window() != QApplication::activeWindow() ||
          QApplication::activeModalWidget() != nullptr)
        return nullptr;
      return widget;
    }
    default:
      // The pointer's events go to the window they were aimed at, whose own
      // checks drop them while a box of the program is open.
      return held.Receiver.data();
  }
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
    if (QObject* to = ReceiverNow(next)) QCoreApplication::sendEvent(to, next.Event.get());
    // A handler may have ended the window, and this with it.
    if (!alive) return;
  }
  FReleasing = false;
  // Still waiting: looked at again shortly, not at every turn of the loop.
  if (!FHeld.empty()) FReleaseTimer->start(10);
}
