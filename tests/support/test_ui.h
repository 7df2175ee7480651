#pragma once

#include "services/ui_seam.h"

#include <QString>
#include <QStringList>

#include <functional>

// Answers the program's dialogs without blocking and remembers what was shown.
class TTestUi : public TUiSeam {
 public:
  TTestUi() { SetUi(this); }
  ~TTestUi() override { SetUi(nullptr); }

  void MessageBox(TBoxKind kind, const QString& text) override;
  bool PrinterSetupDialog(QPrinter& printer, QWidget* parent) override;
  std::unique_ptr<QPrinter> CreatePrinter(const QString& printerName) override;
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                       const QString& filter) override;
  void SetBusyCursor(bool busy) override;
  bool BusyCursorShowing() const override { return FBusy > 0; }

  QStringList Errors, Infos;  // in the order shown
  // Run while each box is "up", before it is answered: what the box's own
  // event loop would serve meanwhile (timer ticks, notifications). Not run
  // for a box that comes while it runs.
  std::function<void(const QString& text)> WhileShown;
  // Boxes up at once, at most so far.
  int MostBoxesUp = 0;
  // Also shows each box as a real modal window that closes itself soon
  // after: it takes the activation and the focus as a real box does.
  bool ShowRealBoxes = false;
  int BusyDepth() const { return FBusy; }
  int BusyShownCount = 0;
  // The set-up dialog's answer; it may change the printer first.
  std::function<bool(QPrinter&)> OnPrinterSetup = [](QPrinter&) { return false; };
  // The save dialog's answer to the path it opened with; "" cancels.
  std::function<QString(const QString& suggested)> OnSaveFile = [](const QString&) {
    return QString();
  };
  QStringList SaveSuggested;  // the path each save dialog opened with
  // When set, makes the printer for each printer name (before PdfOutput).
  std::function<std::unique_ptr<QPrinter>(const QString& printerName)> OnCreatePrinter;
  // When set, printing goes to this PDF file instead of the named printer.
  QString PdfOutput;
  int PdfResolution = 300;
  void Clear() {
    Errors.clear();
    Infos.clear();
  }

 private:
  int FBusy = 0;
  int FBoxesUp = 0;
};
