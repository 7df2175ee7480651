/*
 * Answers dialog and printer requests from callbacks and fields that a test sets, and records box
 * texts, suggested save paths and busy-cursor calls. Boxes open no window unless ShowRealBoxes is
 * set. Nested calls are tracked by depth, in FBoxesUp for boxes and FBusy for the cursor.
 */
#include "tests/support/test_ui.h"

#include <QApplication>
#include <QMessageBox>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>

#include <algorithm>

void TTestUi::MessageBox(TBoxKind kind, const QString& text) {
  (kind == TBoxKind::Error ? Errors : Infos).append(text);
  ++FBoxesUp;
  MostBoxesUp = std::max(MostBoxesUp, FBoxesUp);
  // Lowers the count on every way out, including the early return below and an exception from
  // WhileShown.
  struct TDown {
    int& Up;
    ~TDown() { --Up; }
  } down{FBoxesUp};
  // A box raised from inside WhileShown brings FBoxesUp to 2, so the callback is not entered
  // again.
  if (WhileShown && FBoxesUp == 1) WhileShown(text);
  if (!ShowRealBoxes) return;
  QMessageBox box(kind == TBoxKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                  QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  // The timer must be set before exec, which blocks until the box closes.
  QTimer::singleShot(150, &box, &QDialog::accept);
  box.exec();
}

bool TTestUi::PrinterSetupDialog(QPrinter& printer, QWidget*) { return OnPrinterSetup(printer); }

std::unique_ptr<QPrinter> TTestUi::CreatePrinter(const QString& printerName) {
  if (OnCreatePrinter) return OnCreatePrinter(printerName);
  if (PdfOutput.isEmpty())
    return std::make_unique<QPrinter>(QPrinterInfo::printerInfo(printerName),
                                      QPrinter::HighResolution);
  auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
  p->setOutputFormat(QPrinter::PdfFormat);
  p->setOutputFileName(PdfOutput);
  p->setResolution(PdfResolution);
  p->setFullPage(true);
  p->setPageSize(QPageSize(QSizeF(100, 25), QPageSize::Millimeter));
  p->setPrinterName(printerName);
  return p;
}

QString TTestUi::SaveFileName(QWidget*, const QString&, const QString& suggested, const QString&) {
  SaveSuggested.append(suggested);
  return OnSaveFile(suggested);
}

void TTestUi::SetBusyCursor(bool busy) {
  if (busy) {
    ++FBusy;
    ++BusyShownCount;
  } else {
    --FBusy;
  }
}
