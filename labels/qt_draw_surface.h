#pragma once

#include "labels/draw_surface.h"

#include <QFont>

class QPainter;

// The drawing surface over a QPainter: the preview's paint area and a
// printer page alike. A font height is the height of the character cell in
// the painter's device units.
class TQtDrawSurface : public TDrawSurface {
 public:
  explicit TQtDrawSurface(QPainter& painter);

  void SetFontFace(const QString& face) override;
  void SetFontHeight(int height) override;
  int FontHeight() const override;
  void SetFontStyle(bool bold, bool italic) override;
  void SetFontOrientation(int tenthsOfDegree) override;
  void PrepareForLabel() override;
  void TextOut(int x, int y, const QString& text) override;
  int TextWidth(const QString& text) override;
  QSize TextExtent(const QString& text) override;
  void TextRectCentred(const TRect& rect, const QString& text) override;

 private:
  void ApplyFont();

  QPainter& FPainter;
  QString FFace = QStringLiteral("Arial");
  int FHeight = 12;
  bool FBold = false, FItalic = false;
  int FOrientation = 0;
  bool FFontDirty = true;
};
