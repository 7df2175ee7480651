// Our start-up as bench/startup times it: main() of the program with one
// change, a user-interface seam that answers message boxes at once. Offline
// (no site settings) the program reports that detection cannot run in an
// error box once the main window is painted (the connection start waits for
// the first paint); the real box would wait for the operator, which is no
// part of the start-up's cost. Ends when the main window is on the screen
// (see TShownProbe); the note field of that line is the number of boxes
// shown until then (0 since the connection start comes after the paint).
//
// With QINGHE_BENCH_UNTIL=connected (lookup_statements across its slow link)
// it runs instead until the window has done its steps after the connection
// (the update check, the pick lists, the workroom list) and prints
//   connected<TAB>ms since main()
// or "failed<TAB>the status line" when the start did not connect.
#include "app/controls.h"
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
#include <QTimer>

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
    if (qEnvironmentVariable("QINGHE_BENCH_UNTIL") == QLatin1String("connected")) {
      // Until connected instead: see the top of this file.
      TfmMain& w = program.MainWindow();
      QTimer poll;
      poll.setInterval(2);
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (w.AppDbConnected() && w.cbxRewindSrcWorkroom->count() > 0) {
          std::printf("connected\t%.1f\n", started.nsecsElapsed() / 1e6);
        } else if (w.ConnectAttemptDone() && !w.AppDbConnected()) {
          std::printf("failed\t%s\n", w.StatusText().toUtf8().constData());
          rc = 1;
        } else if (started.elapsed() < 120000) {
          return;
        } else {
          std::printf("failed\ttimed out: %s\n", w.StatusText().toUtf8().constData());
          rc = 1;
        }
        std::fflush(stdout);
        poll.stop();
        w.close();
      });
      poll.start();
      program.Exec();
    } else {
      TShownProbe probe(&program.MainWindow(), started,
                        [&ui] { return QString::number(ui.Boxes); });
      rc = program.Exec();
    }
  }
  SetUi(nullptr);
  return rc;
}
