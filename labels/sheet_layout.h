#pragma once

#include "labels/draw_surface.h"
#include "labels/geometry.h"
#include "labels/label_entries.h"

#include <QColor>
#include <QString>
#include <QVector>

class QPainter;
class QPagedPaintDevice;

// One sheet of label stock: paper in millimetres, rows x columns of equal
// labels, shifted by the offsets (millimetres) on the printed page.
struct TSheetSpec {
  double PaperWidth = 100, PaperHeight = 25;
  int Rows = 2, Cols = 4;
  double OffsetTop = 0, OffsetLeft = 0;
  int LabelsPerPage() const { return Rows * Cols; }
};

// The least a cell must have, each way, in the dots it goes out at, to hold
// one line of text: a line of 7 dots (a digit of 5 x 7) inside the label's
// margins of 5 % a side, which are a dot at least from 20 dots on. In a
// smaller cell the text would touch its neighbours' at once.
constexpr int kMinCellDots = 20;

// The size below which a label's text comes out small, in millimetres. Its
// smallest line, the date and position, gets a fifth of the label's height
// (the lines share the 90 % inside the margins by weight); at 7 mm that is
// 1.4 mm, about 4 points. Across, "12L01S1@240301" at that height needs
// about 10 mm of the 81 % that the margins and the quality strip leave:
// 12 mm. Smaller labels still print; the preview says their text is small.
constexpr double kReadableLabelWidthMm = 12;
constexpr double kReadableLabelHeightMm = 7;

// Why a sheet cannot be printed (or exported) at the given resolution
// (dots per inch across and down), naming the setting to change; empty when
// it can: a paper without width or height, or cells too small to hold one
// line of text in those dots.
struct TSheetProblem {
  enum TSetting { None, PaperWidth, PaperHeight };
  QString Text;
  TSetting Setting = None;  // the control to put it right in
  bool Ok() const { return Setting == None; }
};
TSheetProblem CheckSheet(const TSheetSpec& sheet, int dpiX, int dpiY);

// For labels that print but are smaller than kReadableLabelWidthMm x
// kReadableLabelHeightMm, one line saying that their text will be small;
// empty otherwise.
QString SmallLabelNote(const TSheetSpec& sheet);

// Where the preview draws the sheet inside a paint area of the given client
// size (pixels): as wide as fits at the paper's aspect ratio, centred, a whole
// multiple of the cell size. A zero width or height gives an empty rectangle.
TRect PreviewSheetRect(int clientWidth, int clientHeight, const TSheetSpec& sheet);

// Paints what the preview shows before any label: the background, the white
// sheet with its blue outline and the silver grid. Screen only.
void DrawPreviewGrid(QPainter& painter, const QRect& client, const QColor& background,
                     const TRect& sheetRect, const TSheetSpec& sheet);

// Writes `text` in one line, centred in `area` (pixels), shrunk to fit its
// width, on a box of `background` so no grid line runs through it: why the
// preview shows no labels. Returns the box (empty when nothing was drawn).
// Screen only.
QRect DrawPreviewMessage(QPainter& painter, const QRect& area, const QString& text,
                         const QColor& background);

// Writes `text` in one line, centred in `band` (pixels, a strip under the
// sheet), shrunk to fit: a note on labels that are shown. Returns where it
// stands. Screen only.
QRect DrawPreviewNote(QPainter& painter, const QRect& band, const QString& text);

// The strip under the sheet that the preview keeps for its note, in pixels.
constexpr int kPreviewNoteBand = 22;

// Marks the cells whose `marked` entry is true (the operator's selection in
// the list) with a light frame over the label. Screen only.
void DrawPreviewMarks(QPainter& painter, const TRect& sheetRect, const TSheetSpec& sheet,
                      const QVector<bool>& marked);

// The job's entries (`labels`, indexes into the positions) laid for a start
// at cell `startCell` of the partly used sheet; -1 is an empty cell. Sheets
// go to the printer last first, so the partly used sheet, fed first, is the
// job's last: its cells before `startCell` stay empty and it takes the job's
// last labels, as many as it has room for; the sheets before it take the
// rest, in order (the one before it may be partly empty). A start at 1 or
// less skips nothing.
QVector<int> JobCells(const QVector<int>& labels, int startCell, int labelsPerPage);

// The first cell used on the partly used sheet of `cells` laid by JobCells.
int StartCellOf(const QVector<int>& cells, int labelsPerPage);

// The cells of one sheet laid into `rect`, row by row, left to right.
QVector<TRect> SheetCells(const TRect& rect, int rows, int cols);

// Lays one sheet into `rect` starting with entry `first` of printIndexes,
// calling DrawLabel once per cell until the entries run out.
void DrawSheet(TDrawSurface& canvas, const TRect& rect, int first, const TSheetSpec& sheet,
               const QVector<int>& printIndexes, const TLabelEntries& entries);

// The sheet rectangle on a printed page in printer dots, from the origin of
// the printable area, converted with the printer's own resolution.
TRect PrinterSheetRect(const TSheetSpec& sheet, int dpiX, int dpiY);

// How many sheets a job of `count` labels fills, the last one perhaps short;
// 0 for no labels (or a sheet without cells).
int SheetCount(int count, int labelsPerPage);

// The entry of the job that sheet `sheet` starts with, sheets counted from 1
// in reading order (sheet 1 holds the first labels). Every sheet but the last
// is full, so this is the same whichever order the sheets are printed in.
int SheetFirstIndex(int sheet, int labelsPerPage);

// The first entry of every sheet in reading order: 0, P, 2P, ...
QVector<int> PageStartsInOrder(int count, int labelsPerPage);

// The first entry of every page in the order pages are printed: the last
// (possibly short) sheet first, then back to entry 0.
QVector<int> PageStartsLastFirst(int count, int labelsPerPage);

// Draws one page per entry of `starts` on an open paged device (a printer or
// a PDF writer), each sheet laid into `rect` (device units). The caller has
// begun the document.
void DrawPages(QPainter& painter, QPagedPaintDevice& device, const TRect& rect,
               const QVector<int>& starts, const TSheetSpec& sheet,
               const QVector<int>& printIndexes, const TLabelEntries& entries);

// Draws every page of the job on an open paged device, as "打印" does: the
// sheet where the offsets put it on the printable area, last sheet first.
void PrintSheets(QPainter& painter, QPagedPaintDevice& device, int dpiX, int dpiY,
                 const TSheetSpec& sheet, const QVector<int>& printIndexes,
                 const TLabelEntries& entries);

// Qt's print and PDF engines compress every page through a fresh zlib stream
// of a few hundred kilobytes. With glibc's defaults that memory goes back to
// the system at each free and is faulted in again for the next page, which
// costs more than drawing the page's labels. Keeping freed memory for reuse
// makes a page's cost flat. Process-wide; call once at start, before printing.
void KeepFreedMemoryForPrinting();
