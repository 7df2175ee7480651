#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>

class QEvent;
class QTimer;

// Holds the operator's input (keys, shortcuts, the mouse, the wheel, touch,
// input methods) that reaches the program while `holding` says so, and hands
// it on once it no longer does, in the order it came, as if it came then:
// keys go to the widget that has the focus at that moment, their shortcuts
// are looked up then (so a box opened meanwhile takes them, and a shortcut
// never acts behind it), and clicks go through their window's own checks.
// One held event is handed on at a time, and all it starts (a statement, the
// box that statement's failure shows) is over before the next. The
// loop that waits for a stuck statement can then serve every other event: the
// window is painted, and a close request reaches the window at once and cuts
// the wait short, while no handler of the operator's runs in the middle of
// the statement. Qt's own way of leaving input for later cannot be used
// there: it counts a close as input too (the window manager's on X,
// WM_CLOSE on Windows).
//
// Input that comes while held input is still owed waits behind it. A
// receiver that is gone by then gets nothing. User-interface thread only;
// filters the whole application for its lifetime.
class TDeferredInput : public QObject {
 public:
  explicit TDeferredInput(std::function<bool()> holding);
  ~TDeferredInput() override;
  TDeferredInput(const TDeferredInput&) = delete;
  TDeferredInput& operator=(const TDeferredInput&) = delete;

  // Events waiting to be handed on.
  std::size_t Held() const { return FHeld.size(); }

  // Hands on what is held, unless `holding` still says so. A timer calls it
  // by itself once something is held; the event loop runs it after the wait.
  void Release();

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  struct THeld {
    QPointer<QObject> Receiver;
    std::unique_ptr<QEvent> Event;
  };
  // Where a held event goes when it is handed on; nullptr drops it.
  static QObject* ReceiverNow(const THeld& held);

  std::function<bool()> FHolding;
  std::deque<THeld> FHeld;
  QTimer* FReleaseTimer;
  bool FReleasing = false;
};
