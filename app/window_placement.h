#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Where the main window goes when the program starts: its 980 x 650 of
// client area, centred in the screen's free area. A screen at 125 or 150 %
// (a 1366 x 768 laptop at 125 % offers 1093 x 582 beside its task bar) may
// have less room than that: the window then takes what there is, never less
// than its minimum, and its caption stays on the screen, so that nothing is
// hidden below the task bar or off the screen's edge.

// The client rectangle, in the units of `available` (the screen's free
// area), for a window that wants `wanted`, needs at least `minimum`, and
// whose frame adds `frame` around the client area.
QRect PlaceWindow(const QRect& available, const QSize& wanted, const QSize& minimum,
                  const QMargins& frame);

// Sizes and moves the window (not yet shown) by PlaceWindow on its screen.
void PlaceOnScreen(QWidget& window, const QSize& wanted);
