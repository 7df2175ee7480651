#pragma once

#include "labels/geometry.h"
#include "labels/label_entries.h"
#include "labels/sheet_layout.h"

#include <QVector>

class QIODevice;

// The resolution an exported PDF is drawn at, in dots per inch: fine enough
// that the truncations of the layout stay far below what a label printer
// resolves.
constexpr int kPdfExportDpi = 600;

// Where the sheet lies on an exported page (dots at `dpi`): the whole page.
// The offsets are left out: they move the sheet on a printer's printable
// area to meet the label stock, and an exported page is the label stock.
TRect PdfSheetRect(const TSheetSpec& sheet, int dpi);

// Writes the job as a PDF into `out` (open for writing): one page per sheet
// in reading order (sheet 1, with the first labels, is page 1), each page
// paper width x height, the cells drawn by the label painter as printing
// draws them; Qt's PDF engine embeds the faces it uses. A paper without
// width or height has no page size: false, nothing written. False too when
// the PDF engine cannot begin or end the document.
bool WriteSheetsPdf(QIODevice& out, const TSheetSpec& sheet, const QVector<int>& printIndexes,
                    const TLabelEntries& entries, int dpi = kPdfExportDpi);
