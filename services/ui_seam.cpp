#include "services/ui_seam.h"

#include "services/platform/file_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QWindow>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace {
class TRealUi : public TUiSeam {
 public:
  void MessageBox(TBoxKind kind, const QString& text) override {
    QWidget* parent = QApplication::activeWindow();
    if (kind == TBoxKind::Error)
      QMessageBox::critical(parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
    else
      QMessageBox::information(parent, QApplication::applicationDisplayName(), text,
                               QMessageBox::Ok);
  }
  bool PrinterSetupDialog(QPrinter& printer, QWidget* parent) override {
    QPrintDialog dlg(&printer, parent);
    // Only installed printers: the window's printer list cannot show a file.
    dlg.setOption(QAbstractPrintDialog::PrintToFile, false);
    return dlg.exec() == QDialog::Accepted;
  }
  std::unique_ptr<QPrinter> CreatePrinter(const QString& printerName) override {
    auto p = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(printerName),
                                        QPrinter::HighResolution);
    return p;
  }
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                       const QString& filter) override {
    QFileDialog dialog(parent, caption, suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(suggested);
    PrepareSaveDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
  }
  void SetBusyCursor(bool busy) override {
    if (busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  }
  bool BusyCursorShowing() const override {
    const QCursor* c = QApplication::overrideCursor();
    return c && c->shape() == Qt::WaitCursor;
  }
};

TRealUi GRealUi;
TUiSeam* GUi = nullptr;
bool GClosing = false;
}  // namespace

void TUiSeam::ShowError(const QString& text) {
  if (!GClosing) MessageBox(TBoxKind::Error, text);
}

void TUiSeam::ShowInfo(const QString& text) {
  if (!GClosing) MessageBox(TBoxKind::Information, text);
}

void SetProgramClosing(bool closing) { GClosing = closing; }

bool ProgramClosing() { return GClosing; }

void ShowAndPaintNow(QWidget* window) {
  window->show();
  window->raise();
  QElapsedTimer waited;
  waited.start();
  do {
    // Unlike the wait for a statement (deferred_input.h), a close request
    // stays with the input here: nothing would cut the job that follows
    // short, so the window must not close under it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  } while (window->windowHandle() && !window->windowHandle()->isExposed() &&
           waited.elapsed() < 300);
  window->repaint();
}

TUiSeam& Ui() { return GUi ? *GUi : GRealUi; }
void SetUi(TUiSeam* seam) { GUi = seam; }
