#include "labels/qt_draw_surface.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include <cmath>

namespace {
// Qt sizes a font by its em; the label speaks of the whole character cell
// (ascent + descent). The em-per-cell ratio of a face is fixed, so it is
// measured once per face and style at a large size and reused.
double EmPerCell(const QFont& font) {
  thread_local QHash<QString, double> cache;
  const QString key = font.family() + (font.bold() ? "|b" : "|") + (font.italic() ? "i" : "");
  auto it = cache.constFind(key);
  if (it != cache.constEnd()) return *it;
  QFont probe(font);
  probe.setPixelSize(1000);
  const double cell = QFontMetricsF(probe).height();
  const double ratio = cell > 0 ? 1000.0 / cell : 1.0;
  cache.insert(key, ratio);
  return ratio;
}
}  // namespace

TQtDrawSurface::TQtDrawSurface(QPainter& painter) : FPainter(painter) {}

// The painter sets face, style and height one after the other before each
// text; the font is built once, when it is first needed.
void TQtDrawSurface::ApplyFont() {
  if (!FFontDirty) return;
  FFontDirty = false;
  QFont f(FFace);
  // Characters a Latin face lacks (捻 after a batch number) come from the Ming
  // face, as the label printers' Windows links its Latin faces to 宋体.
  f.setFamilies({FFace, QStringLiteral("宋体")});
  f.setBold(FBold);
  f.setItalic(FItalic);
  f.setStyleStrategy(QFont::PreferAntialias);
  f.setPixelSize(std::max(1, int(std::lround(FHeight * EmPerCell(f)))));
  FPainter.setFont(f);
}

void TQtDrawSurface::SetFontFace(const QString& face) {
  FFace = face;
  FFontDirty = true;
}

void TQtDrawSurface::SetFontHeight(int height) {
  FHeight = height;
  FFontDirty = true;
}

int TQtDrawSurface::FontHeight() const { return FHeight; }

void TQtDrawSurface::SetFontStyle(bool bold, bool italic) {
  FBold = bold;
  FItalic = italic;
  FFontDirty = true;
}

void TQtDrawSurface::SetFontOrientation(int tenthsOfDegree) { FOrientation = tenthsOfDegree; }

void TQtDrawSurface::PrepareForLabel() {
  FPainter.setPen(Qt::black);
  FPainter.setBrush(Qt::NoBrush);
  FPainter.setBackgroundMode(Qt::TransparentMode);
}

void TQtDrawSurface::TextOut(int x, int y, const QString& text) {
  ApplyFont();
  const qreal ascent = FPainter.fontMetrics().ascent();
  if (FOrientation == 0) {
    FPainter.drawText(QPointF(x, y + ascent), text);
    return;
  }
  // Turned about the text's top-left corner, counter-clockwise for positive
  // orientations, as the label's rotated quality mark expects.
  FPainter.save();
  FPainter.translate(x, y);
  FPainter.rotate(-FOrientation / 10.0);
  FPainter.drawText(QPointF(0, ascent), text);
  FPainter.restore();
}

int TQtDrawSurface::TextWidth(const QString& text) {
  ApplyFont();
  return FPainter.fontMetrics().horizontalAdvance(text);
}

QSize TQtDrawSurface::TextExtent(const QString& text) {
  ApplyFont();
  const QFontMetrics fm = FPainter.fontMetrics();
  return QSize(fm.horizontalAdvance(text), fm.height());
}

void TQtDrawSurface::TextRectCentred(const TRect& rect, const QString& text) {
  ApplyFont();
  FPainter.drawText(rect.ToQRect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
}
