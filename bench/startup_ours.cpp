// Our start-up as bench/startup times it: main() of the program with one
// change, a user-interface seam that answers message boxes at once. Offline
// (no site settings) the program reports that detection cannot run in an
// error box once the main window is painted (the connection start waits for
// the first paint); the real box would wait for the operator, which is no
// part of the start-up's cost. Ends when the main window is on the screen
// (see TShownProbe); the note field of that line is the number of boxes
// shown until then (0 since the connection start comes after the paint).
#include "app/main_window.h"
#include "app/program.h"
#include "bench/shown_probe.h"
#include "labels/fonts.h"
#include "labels/sheet_layout.h"
#include "services/ui_seam.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstdio>

namespace {
class TNonBlockingUi : public TUiSeam {
 public:
  void MessageBox(TBoxKind, const QString& text) override {
    ++Boxes;
    std::fprintf(stderr, "startup_ours: box: %s\n", text.toUtf8().constData());
  }
  bool PrinterSetupDialog(QPrinter&, QWidget*) override { return false; }
  std::unique_ptr<QPrinter> CreatePrinter(const QString& printerName) override {
    return std::make_unique<QPrinter>(QPrinterInfo::printerInfo(printerName),
                                      QPrinter::HighResolution);
  }
  void SetBusyCursor(bool busy) override { FBusy += busy ? 1 : -1; }
  bool BusyCursorShowing() const override { return FBusy > 0; }

  int Boxes = 0;

 private:
  int FBusy = 0;
};
}  // namespace

int main(int argc, char* argv[]) {
  QElapsedTimer started;
  started.start();
  TNonBlockingUi ui;
  SetUi(&ui);
  // From here on as app/main.cpp.
  KeepFreedMemoryForPrinting();
  QApplication app(argc, argv);
  RegisterFontSubstitutions();
  int rc = 0;
  {
    TProgram program;
    TShownProbe probe(&program.MainWindow(), started,
                      [&ui] { return QString::number(ui.Boxes); });
    rc = program.Exec();
  }
  SetUi(nullptr);
  return rc;
}
