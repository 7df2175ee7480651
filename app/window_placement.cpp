#include "app/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QRect PlaceWindow(const QRect& available, const QSize& wanted, const QSize& minimum,
                  const QMargins& frame) {
  const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QSize size = wanted.boundedTo(available.size() - frameExtra).expandedTo(minimum);
  // Centred as the window always was: its frame's corner half the client
  // area up and left of the centre; then pushed back onto the screen, the
  // caption's corner last, so that it wins when the window is larger.
  QPoint corner = available.center() - QPoint(size.width() / 2, size.height() / 2);
  const QSize outer = size + frameExtra;
  corner.setX(std::min(corner.x(), available.right() + 1 - outer.width()));
  corner.setY(std::min(corner.y(), available.bottom() + 1 - outer.height()));
  corner.setX(std::max(corner.x(), available.left()));
  corner.setY(std::max(corner.y(), available.top()));
  return QRect(corner + QPoint(frame.left(), frame.top()), size);
}

void PlaceOnScreen(QWidget& window, const QSize& wanted) {
  QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // The frame is known once the system's window exists (nothing on a
  // display without a window manager).
  window.winId();
  const QMargins frame = window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
  const QRect client =
      PlaceWindow(screen->availableGeometry(), wanted, window.minimumSizeHint(), frame);
  window.resize(client.size());
  window.move(client.topLeft() - QPoint(frame.left(), frame.top()));
}
