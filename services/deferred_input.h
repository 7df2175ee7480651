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
// it to its receivers once it no longer does, in the order it came. The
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

  std::function<bool()> FHolding;
  std::deque<THeld> FHeld;
  QTimer* FReleaseTimer;
  bool FReleasing = false;
};
