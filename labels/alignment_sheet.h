#pragma once

#include "labels/geometry.h"
#include "labels/sheet_layout.h"

#include <QPoint>
#include <QStringList>
#include <QVector>

class QPainter;

// The alignment sheet: one printed sheet without labels that shows where the
// printer puts the cells, so the operator can set 打印起点 before spending
// label stock. Every cell gets its border and a cross at its centre; the
// first cell also carries the offsets in use. The cells are those "打印"
// prints into: the sheet rectangle from the offsets and the printer's
// resolution, divided by the same layout. Units are printer dots.
struct TAlignmentSheet {
  QVector<TRect> Cells;     // row by row, left to right
  QVector<QPoint> Centres;  // the centre of each cell
  int CrossArm = 0;         // each arm of a cross, from the centre
  int PenWidth = 1;         // of borders and crosses
  QPoint TextAt;            // top-left of the first text line
  int TextHeight = 0;       // character cell of the text
  QStringList TextLines;    // the offsets, one line each
};

// The sheet for `sheet` on a printer of the given resolution.
TAlignmentSheet AlignmentSheetLayout(const TSheetSpec& sheet, int dpiX, int dpiY);

// Draws it in black on an open page.
void DrawAlignmentSheet(QPainter& painter, const TAlignmentSheet& marks);
