// The program's start until it is connected, as lookup_statements times it
// across a slow link: main() of the program with a user-interface seam that
// answers boxes at once, ended once the window has run its steps after the
// connection (the update check, the pick lists, the workroom list). Prints
//   connected<TAB>ms since main()
// or "failed<TAB>the status line" when the start did not connect.
#include "app/controls.h"
#include "app/main_window.h"
#include "app/program.h"
#include "labels/fonts.h"
#include "labels/sheet_layout.h"
#include "services/ui_seam.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>

#include <cstdio>

namespace {
class TNonBlockingUi : public TUiSeam {
 public:
  void MessageBox(TBoxKind, const QString& text) override {
    std::fprintf(stderr, "connect_probe: box: %s\n", text.toUtf8().constData());
  }
  bool PrinterSetupDialog(QPrinter&, QWidget*) override { return false; }
  std::unique_ptr<QPrinter> CreatePrinter(const QString& printerName) override {
    return std::make_unique<QPrinter>(QPrinterInfo::printerInfo(printerName),
                                      QPrinter::HighResolution);
  }
  void SetBusyCursor(bool busy) override { FBusy += busy ? 1 : -1; }
  bool BusyCursorShowing() const override { return FBusy > 0; }

 private:
  int FBusy = 0;
};
}  // namespace

int main(int argc, char* argv[]) {
  QElapsedTimer started;
  started.start();
  TNonBlockingUi ui;
  SetUi(&ui);
  KeepFreedMemoryForPrinting();
  QApplication app(argc, argv);
  RegisterFontSubstitutions();
  int rc = 0;
  {
    TProgram program;
    TfmMain& w = program.MainWindow();
    // The workroom list is the last of the steps after the connection.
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
  }
  SetUi(nullptr);
  return rc;
}
