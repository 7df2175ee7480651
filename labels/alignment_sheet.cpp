#include "labels/alignment_sheet.h"

#include "labels/qt_draw_surface.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

TAlignmentSheet AlignmentSheetLayout(const TSheetSpec& sheet, int dpiX, int dpiY) {
  TAlignmentSheet a;
  a.Cells = SheetCells(PrinterSheetRect(sheet, dpiX, dpiY), sheet.Rows, sheet.Cols);
  // A fifth of a millimetre: visible on any label printer, thin enough to
  // show where an edge lies.
  a.PenWidth = std::max(1, int(std::lround(0.2 / 25.4 * dpiX)));
  for (const TRect& c : a.Cells)
    a.Centres.append(QPoint(c.Left + c.Width() / 2, c.Top + c.Height() / 2));
  if (a.Cells.isEmpty()) return a;
  const TRect& first = a.Cells.first();
  a.CrossArm = std::min(first.Width(), first.Height()) / 5;
  // Small text, 2 mm, but three lines must fit a low cell with room to spare.
  a.TextHeight = std::max(1, std::min(int(std::lround(2.0 / 25.4 * dpiY)), first.Height() / 5));
  // Inside the label's own margin of 5 % on each side.
  a.TextAt = QPoint(first.Left + first.Width() * 5 / 100, first.Top + first.Height() * 5 / 100);
  a.TextLines = {QStringLiteral("打印起点(毫米)"),
                 QStringLiteral("上 %1").arg(QString::number(sheet.OffsetTop)),
                 QStringLiteral("左 %1").arg(QString::number(sheet.OffsetLeft))};
  return a;
}

void DrawAlignmentSheet(QPainter& painter, const TAlignmentSheet& marks) {
  painter.save();
  painter.setPen(QPen(Qt::black, marks.PenWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  painter.setBrush(Qt::NoBrush);
  for (const TRect& c : marks.Cells)
    painter.drawRect(QRectF(c.Left, c.Top, c.Width(), c.Height()));
  for (const QPoint& p : marks.Centres) {
    painter.drawLine(QPointF(p.x() - marks.CrossArm, p.y()), QPointF(p.x() + marks.CrossArm, p.y()));
    painter.drawLine(QPointF(p.x(), p.y() - marks.CrossArm), QPointF(p.x(), p.y() + marks.CrossArm));
  }
  TQtDrawSurface surface(painter);
  surface.PrepareForLabel();
  surface.SetFontFace(QStringLiteral("Arial"));
  surface.SetFontStyle(false, false);
  surface.SetFontHeight(marks.TextHeight);
  for (int i = 0; i < marks.TextLines.size(); ++i)
    surface.TextOut(marks.TextAt.x(), marks.TextAt.y() + i * marks.TextHeight * 6 / 5,
                    marks.TextLines.at(i));
  painter.restore();
}
