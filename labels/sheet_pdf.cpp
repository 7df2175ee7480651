/*
 * Exports a job as a PDF by sizing the page to the paper and handing the drawing to the same
 * DrawPages that printing uses, with the page starts in reading order.
 */
#include "labels/sheet_pdf.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

TRect PdfSheetRect(const TSheetSpec& sheet, int dpi) {
  TSheetSpec onPage = sheet;
  onPage.OffsetTop = 0;
  onPage.OffsetLeft = 0;
  return PrinterSheetRect(onPage, dpi, dpi);
}

bool WriteSheetsPdf(QIODevice& out, const TSheetSpec& sheet, const QVector<int>& printIndexes,
                    const TLabelEntries& entries, int dpi) {
  if (sheet.PaperWidth <= 0 || sheet.PaperHeight <= 0) return false;
  QPdfWriter writer(&out);
  writer.setCreator(QStringLiteral("青禾"));
  writer.setResolution(dpi);
  writer.setPageSize(
      QPageSize(QSizeF(sheet.PaperWidth, sheet.PaperHeight), QPageSize::Millimeter));
  // Without margins the painter's origin is the page corner, where PdfSheetRect starts.
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  DrawPages(painter, writer, PdfSheetRect(sheet, dpi),
            PageStartsInOrder(printIndexes.size(), sheet.LabelsPerPage()), sheet, printIndexes,
            entries);
  // Ending the painter finishes the document, so its result decides success.
  return painter.end();
}
