/*
 * Turns a sheet's paper size, rows and columns into cell rectangles and draws a job's labels into
 * them. The preview gets its rectangle from the client area, printing from millimetres and dpi;
 * the grid and checks divide that rectangle, while label drawing and marks go through SheetCells.
 * A job is a flat list of indexes in which a sheet is a run of Rows x Cols entries, so a sheet is
 * named by its first entry. The page-start lists fix the page order, DrawPages walks them and
 * DrawSheet fills one page from each start.
 */
#include "labels/sheet_layout.h"

#include "labels/label_painter.h"
#include "labels/qt_draw_surface.h"

#include <QPagedPaintDevice>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
// Millimetres as the operator reads them: one decimal at most, "25" not
// "25.0", cut rather than rounded, so a label just under the least never
// reads as the least itself.
QString Millimetres(double mm) { return QString::number(std::floor(mm * 10 + 1e-9) / 10, 'g', 6); }
}  // namespace

// Paper size is tested before cell size, and width before height, so only the first problem is
// reported. For 10 mm across 4 columns at 203 dpi, the paper is 79 dots wide and 79 / 4 gives 19,
// one under kMinCellDots, so the sheet is refused with "2.5" in the text.
TSheetProblem CheckSheet(const TSheetSpec& sheet, int dpiX, int dpiY) {
  if (sheet.PaperWidth <= 0)
    return {QStringLiteral("纸张宽度是0，无法打印：请在“纸张大小(毫米)”中填写宽度"),
            TSheetProblem::PaperWidth};
  if (sheet.PaperHeight <= 0)
    return {QStringLiteral("纸张高度是0，无法打印：请在“纸张大小(毫米)”中填写高度"),
            TSheetProblem::PaperHeight};
  // Rows or columns below 1 count as 1 here, which keeps the divisions below from dividing by
  // zero.
  const int cols = std::max(sheet.Cols, 1), rows = std::max(sheet.Rows, 1);
  // The cells as the print lays them: the sheet's dots, divided.
  const TRect dots = PrinterSheetRect({sheet.PaperWidth, sheet.PaperHeight, rows, cols, 0, 0},
                                      dpiX, dpiY);
  if (dots.Width() / cols < kMinCellDots)
    return {QStringLiteral("每个标签只有%1毫米宽，在%2 dpi下连一个字也放不下：请加大纸张宽度，"
                           "或减少“标签排列”的列数")
                .arg(Millimetres(sheet.PaperWidth / cols))
                .arg(dpiX),
            TSheetProblem::PaperWidth};
  if (dots.Height() / rows < kMinCellDots)
    return {QStringLiteral("每个标签只有%1毫米高，在%2 dpi下连一行字也放不下：请加大纸张高度，"
                           "或减少“标签排列”的行数")
                .arg(Millimetres(sheet.PaperHeight / rows))
                .arg(dpiY),
            TSheetProblem::PaperHeight};
  return {};
}

QString SmallLabelNote(const TSheetSpec& sheet) {
  if (sheet.PaperWidth <= 0 || sheet.PaperHeight <= 0 || sheet.Rows <= 0 || sheet.Cols <= 0)
    return QString();
  const double width = sheet.PaperWidth / sheet.Cols;
  const double height = sheet.PaperHeight / sheet.Rows;
  // Both sides must reach their least: 100 mm over 9 columns gives 11.1 mm, which brings the note
  // however tall the label is.
  if (width >= kReadableLabelWidthMm && height >= kReadableLabelHeightMm) return QString();
  return QStringLiteral("每个标签只有%1×%2毫米，打印出来字会很小")
      .arg(Millimetres(width), Millimetres(height));
}

TRect PreviewSheetRect(int clientWidth, int clientHeight, const TSheetSpec& sheet) {
  // A paper without width or height has no shape to show; the cells come out
  // empty and the preview stays blank rather than dividing by zero.
  if (sheet.PaperWidth <= 0 || sheet.PaperHeight <= 0 || clientWidth <= 0 || clientHeight <= 0 ||
      sheet.Rows <= 0 || sheet.Cols <= 0)
    return TRect{};
  // Width is tried first, and height takes over only when the sheet would be too tall. A 100 x 25
  // mm paper in an 800 x 100 client starts as 800 x 200, then becomes 400 x 100 with Left at 200.
  const double ratio = sheet.PaperHeight / sheet.PaperWidth;
  int sw = clientWidth;
  int sh = int(sw * ratio);
  if (clientHeight < sh) {
    sh = clientHeight;
    sw = int(sh / ratio);
  }
  // Whole-pixel cells make the grid lines land evenly; the pixels cut off here stay as extra
  // background at the right and bottom, since centring uses the size before the cut.
  const int cw = sw / sheet.Cols;
  const int ch = sh / sheet.Rows;
  TRect r;
  r.Left = (clientWidth - sw) / 2;
  r.Right = r.Left + sheet.Cols * cw;
  r.Top = (clientHeight - sh) / 2;
  r.Bottom = r.Top + sheet.Rows * ch;
  return r;
}

void DrawPreviewGrid(QPainter& painter, const QRect& client, const QColor& background,
                     const TRect& sheetRect, const TSheetSpec& sheet) {
  painter.fillRect(client, background);
  // This return also guards the divisions by Rows and Cols below, because PreviewSheetRect gives
  // an empty rectangle when either is zero or less.
  if (sheetRect.Width() <= 0 || sheetRect.Height() <= 0) return;
  painter.setBrush(Qt::white);
  painter.setPen(QPen(QColor(0, 0, 255), 1, Qt::SolidLine));
  // The outline sits on the rectangle's outermost pixels, as a GDI Rectangle would.
  painter.drawRect(sheetRect.ToQRect().adjusted(0, 0, -1, -1));
  painter.setPen(QPen(QColor(192, 192, 192), 1, Qt::SolidLine));
  const int cw = sheetRect.Width() / sheet.Cols;
  const int ch = sheetRect.Height() / sheet.Rows;
  for (int i = 1; i < sheet.Rows; ++i)
    painter.drawLine(sheetRect.Left, sheetRect.Top + i * ch, sheetRect.Right,
                     sheetRect.Top + i * ch);
  for (int j = 1; j < sheet.Cols; ++j)
    painter.drawLine(sheetRect.Left + j * cw, sheetRect.Top, sheetRect.Left + j * cw,
                     sheetRect.Bottom);
}

namespace {
// One line of `text` centred in `area`, at `pixelSize` or smaller so it fits
// the width, on a box of `background` when one is given. Returns the box.
QRect DrawPreviewLine(QPainter& painter, const QRect& area, const QString& text, int pixelSize,
                      const QColor& colour, const QColor& background) {
  // The 4 pixel border taken off each side below needs more than 8 pixels each way to leave any
  // room.
  if (area.width() <= 8 || area.height() <= 8 || text.isEmpty()) return QRect();
  const QRect room = area.adjusted(4, 4, -4, -4);
  QFont font = painter.font();
  font.setPixelSize(pixelSize);
  const int width = QFontMetrics(font).horizontalAdvance(text);
  // The size shrinks in proportion: 16 pixels for a text 300 wide in a room of 200 becomes 10. It
  // stops at 6, so a very long text can still be wider than the room.
  if (width > room.width())
    font.setPixelSize(std::max(6, font.pixelSize() * room.width() / std::max(width, 1)));
  const QFontMetrics fm(font);
  QRect box = fm.boundingRect(room, Qt::AlignCenter | Qt::TextSingleLine, text);
  // The padding could push the box past the area, so it is cut back to it.
  box = box.adjusted(-3, -2, 3, 2) & area;
  painter.save();
  if (background.isValid()) painter.fillRect(box, background);
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(room, Qt::AlignCenter | Qt::TextSingleLine, text);
  painter.restore();
  return box;
}
}  // namespace

QRect DrawPreviewMessage(QPainter& painter, const QRect& area, const QString& text,
                         const QColor& background) {
  // A third of the usable height, held between 8 and 16 pixels: an area 50 high gives 14.
  return DrawPreviewLine(painter, area, text, std::clamp((area.height() - 8) / 3, 8, 16),
                         QColor(160, 0, 0), background);
}

QRect DrawPreviewNote(QPainter& painter, const QRect& band, const QString& text) {
  return DrawPreviewLine(painter, band, text, std::clamp(band.height() - 8, 8, 14),
                         QColor(150, 80, 0), QColor());
}

void DrawPreviewMarks(QPainter& painter, const TRect& sheetRect, const TSheetSpec& sheet,
                      const QVector<bool>& marked) {
  const QVector<TRect> cells = SheetCells(sheetRect, sheet.Rows, sheet.Cols);
  painter.save();
  painter.setPen(QPen(QColor(0, 120, 215), 2));
  painter.setBrush(QColor(0, 120, 215, 36));
  // The shorter of the two lists ends the loop, and the inset keeps the frames of neighbouring
  // marked cells apart.
  for (int c = 0; c < cells.size() && c < marked.size(); ++c)
    if (marked[c]) painter.drawRect(cells[c].ToQRect().adjusted(2, 2, -3, -3));
  painter.restore();
}

// Ten labels on sheets of 8 with startCell 4 skip 3 cells: the last sheet takes 5 labels and 5 go
// before it. The result is 5 labels, 3 empty cells, 3 skipped cells and 5 labels, 16 entries in
// all. A startCell past the sheet's end is held to its last cell.
QVector<int> JobCells(const QVector<int>& labels, int startCell, int labelsPerPage) {
  const int skipped = std::clamp(startCell - 1, 0, std::max(0, labelsPerPage - 1));
  if (labels.isEmpty() || skipped == 0) return labels;
  const qsizetype onPartlyUsed = std::min<qsizetype>(labels.size(), labelsPerPage - skipped);
  const qsizetype before = labels.size() - onPartlyUsed;
  QVector<int> cells = labels.mid(0, before);
  // The sheets before the partly used one are whole sheets of cells.
  const qsizetype sheetsBefore = (before + labelsPerPage - 1) / labelsPerPage;
  // One resize fills both the rest of the sheet before and the skipped cells with -1.
  cells.resize(sheetsBefore * labelsPerPage + skipped, -1);
  cells += labels.mid(before);
  return cells;
}

int StartCellOf(const QVector<int>& cells, int labelsPerPage) {
  if (cells.isEmpty() || labelsPerPage <= 0) return 1;
  // Rounds down to the first entry of the last sheet: 16 entries on sheets of 8 give 8, from where
  // the leading -1 entries are counted.
  const qsizetype last = (cells.size() - 1) / labelsPerPage * labelsPerPage;
  int skipped = 0;
  while (last + skipped < cells.size() && cells.at(last + skipped) < 0) ++skipped;
  return skipped + 1;
}

QVector<TRect> SheetCells(const TRect& rect, int rows, int cols) {
  QVector<TRect> cells;
  if (rows <= 0 || cols <= 0) return cells;
  cells.reserve(rows * cols);
  // Origins come from the fractional pitch, so truncation does not add up across the sheet. A
  // width of 799 in 4 columns has a pitch of 199.75: cells start at 0, 199, 399 and 599, each 199
  // wide, which can leave a dot between neighbours.
  const double cs = double(rect.Right - rect.Left) / cols;
  const double rs = double(rect.Bottom - rect.Top) / rows;
  for (int r = 1; r <= rows; ++r) {
    TRect cell;
    cell.Top = rect.Top + int((r - 1) * rs);
    cell.Bottom = cell.Top + int(rs);
    for (int n = 1; n <= cols; ++n) {
      cell.Left = rect.Left + int((n - 1) * cs);
      cell.Right = cell.Left + int(cs);
      cells.append(cell);
    }
  }
  return cells;
}

void DrawSheet(TDrawSurface& canvas, const TRect& rect, int first, const TSheetSpec& sheet,
               const QVector<int>& printIndexes, const TLabelEntries& entries) {
  if (first < 0) return;
  int k = first;
  for (const TRect& cell : SheetCells(rect, sheet.Rows, sheet.Cols)) {
    // Running out of entries ends a short last sheet; an entry of -1 still uses up its cell.
    if (k >= printIndexes.size()) return;
    DrawLabel(canvas, cell, printIndexes.at(k), entries);
    ++k;
  }
}

TRect PrinterSheetRect(const TSheetSpec& sheet, int dpiX, int dpiY) {
  TRect r;
  r.Left = int(sheet.OffsetLeft / 25.4 * dpiX);
  r.Top = int(sheet.OffsetTop / 25.4 * dpiY);
  // The size is truncated apart from the offset, so shifting the sheet never changes its width or
  // height in dots.
  r.Right = r.Left + int(sheet.PaperWidth / 25.4 * dpiX);
  r.Bottom = r.Top + int(sheet.PaperHeight / 25.4 * dpiY);
  return r;
}

int SheetCount(int count, int labelsPerPage) {
  if (count <= 0 || labelsPerPage <= 0) return 0;
  // Rounds up: 17 labels on sheets of 8 make 3 sheets, whose starts are 0, 8 and 16.
  return (count + labelsPerPage - 1) / labelsPerPage;
}

int SheetFirstIndex(int sheet, int labelsPerPage) {
  return (std::max(sheet, 1) - 1) * std::max(labelsPerPage, 0);
}

QVector<int> PageStartsInOrder(int count, int labelsPerPage) {
  QVector<int> starts;
  const int sheets = SheetCount(count, labelsPerPage);
  starts.reserve(sheets);
  for (int n = 1; n <= sheets; ++n) starts.append(SheetFirstIndex(n, labelsPerPage));
  return starts;
}

QVector<int> PageStartsLastFirst(int count, int labelsPerPage) {
  QVector<int> starts = PageStartsInOrder(count, labelsPerPage);
  std::reverse(starts.begin(), starts.end());
  return starts;
}

void DrawPages(QPainter& painter, QPagedPaintDevice& device, const TRect& rect,
               const QVector<int>& starts, const TSheetSpec& sheet,
               const QVector<int>& printIndexes, const TLabelEntries& entries) {
  TQtDrawSurface surface(painter);
  for (int i = 0; i < starts.size(); ++i) {
    // The begun document already has its first page, so a new one is asked for only between
    // sheets; doing it for the first too would put out a blank page.
    if (i > 0) device.newPage();
    DrawSheet(surface, rect, starts.at(i), sheet, printIndexes, entries);
  }
}

void PrintSheets(QPainter& painter, QPagedPaintDevice& device, int dpiX, int dpiY,
                 const TSheetSpec& sheet, const QVector<int>& printIndexes,
                 const TLabelEntries& entries) {
  DrawPages(painter, device, PrinterSheetRect(sheet, dpiX, dpiY),
            PageStartsLastFirst(printIndexes.size(), sheet.LabelsPerPage()), sheet, printIndexes,
            entries);
}

void KeepFreedMemoryForPrinting() {
#if defined(__GLIBC__)
  // The thresholds are 256 MiB, 16 MiB and 32 MiB. Raising the mmap one matters as much as the
  // trim one: a block with its own mapping goes back to the system when freed, whatever the trim
  // threshold says.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}
