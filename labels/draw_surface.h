#pragma once

#include "labels/geometry.h"

#include <QSize>
#include <QString>

// The few drawing operations the label painter needs. All coordinates and
// sizes are integers in the surface's device units: screen pixels for the
// preview, printer dots for a printed page. One implementation wraps a
// QPainter (preview and printer alike); tests use one that records calls.
class TDrawSurface {
 public:
  virtual ~TDrawSurface() = default;

  // Font: face name, height of the character cell in device units, style and
  // orientation in tenths of a degree (900 = text running upward).
  virtual void SetFontFace(const QString& face) = 0;
  virtual void SetFontHeight(int height) = 0;
  virtual int FontHeight() const = 0;
  virtual void SetFontStyle(bool bold, bool italic) = 0;
  virtual void SetFontOrientation(int tenthsOfDegree) = 0;
  // Text colour black and no text background: what every label is drawn with.
  virtual void PrepareForLabel() = 0;

  // The point is the top-left corner of the (unrotated) text.
  virtual void TextOut(int x, int y, const QString& text) = 0;
  virtual int TextWidth(const QString& text) = 0;
  virtual QSize TextExtent(const QString& text) = 0;
  // One line, centred both ways in the rectangle.
  virtual void TextRectCentred(const TRect& rect, const QString& text) = 0;
};
