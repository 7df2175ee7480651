#pragma once

#include <QRect>

// A rectangle as the layout arithmetic speaks of it: left, top, right,
// bottom, with right and bottom just outside (width = Right - Left). QRect's
// right() is one less, which would make every "right := left + width" off by
// one; so layout code uses this and converts at the drawing surface.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
  friend bool operator==(const TRect&, const TRect&) = default;
};
