// One desk of bench/fleet: the program exactly as app/main.cpp runs it,
// with two changes a headless desk needs. Its boxes go to a user-interface
// seam that answers each at once and writes it down (a real box would hold
// the window until someone answers; the fleet counts them instead), and a
// watch writes what the desk does to its report file, one line each:
//   <ms since 1970>\t<what>[\t<fields>]
//   start <pid> <version>     the process started (again after an update)
//   shown                     the window is on the (offscreen) screen
//   status <text>             the status line changed
//   connected                 the databases are connected (first time)
//   box error|info <text>     a box the program showed
//   lookup <ms> <0|1>         a machine look-up took ms, filled the card
//   held <ms>                 the longest the window did not serve its
//                             events in the last 10 s (every 10 s)
//   action <what>             an operator's step (soak)
//   end <exit code>
// The report file is QINGHE_FLEET_REPORT (appended to, so a desk that
// updated itself goes on in the same file); without it, standard error.
//
// Operator steps, by environment:
//   QINGHE_FLEET_LOOKUP_MS=n   looks machine 12 up every n ms once connected
//   QINGHE_FLEET_ACTIONS_MS=n  a random step every n ms (a look-up of one of
//                              the demo's machine numbers, a print of the
//                              page into a PDF file, a change of page)
#include "app/controls.h"
#include "app/main_window.h"
#include "app/program.h"
#include "db/client_wait.h"
#include "labels/fonts.h"
#include "labels/sheet_layout.h"
#include "services/app_version.h"
#include "services/command_line.h"
#include "services/ui_seam.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace {

class TReport {
 public:
  TReport() {
    const QString name = qEnvironmentVariable("QINGHE_FLEET_REPORT");
    if (!name.isEmpty()) {
      FFile.setFileName(name);
      if (!FFile.open(QIODevice::Append | QIODevice::Text)) FFile.setFileName(QString());
    }
  }
  void Line(const QString& what, const QStringList& fields = {}) {
    QString line = QString::number(QDateTime::currentMSecsSinceEpoch()) + '\t' + what;
    for (QString f : fields) line += '\t' + f.replace('\n', ' ').replace('\t', ' ');
    line += '\n';
    const QByteArray bytes = line.toUtf8();
    if (FFile.isOpen()) {
      FFile.write(bytes);
      FFile.flush();
    } else {
      std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    }
  }

 private:
  QFile FFile;
};

class TFleetUi : public TUiSeam {
 public:
  explicit TFleetUi(TReport& report) : FReport(report) {}
  void MessageBox(TBoxKind kind, const QString& text) override {
    FReport.Line(QStringLiteral("box"),
                 {kind == TBoxKind::Error ? QStringLiteral("error") : QStringLiteral("info"), text});
  }
  bool PrinterSetupDialog(QPrinter&, QWidget*) override { return false; }
  // Every print goes into one PDF file in the desk's folder: the page as a
  // printer would take it, without a printer.
  std::unique_ptr<QPrinter> CreatePrinter(const QString& printerName) override {
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(QDir::home().filePath(QStringLiteral("fleet-print.pdf")));
    p->setResolution(300);
    p->setFullPage(true);
    p->setPageSize(QPageSize(QSizeF(100, 25), QPageSize::Millimeter));
    p->setPrinterName(printerName);
    return p;
  }
  void SetBusyCursor(bool busy) override { FBusy += busy ? 1 : -1; }
  bool BusyCursorShowing() const override { return FBusy > 0; }

 private:
  TReport& FReport;
  int FBusy = 0;
};

// The longest stretch in which the event loop of this thread ran no timer:
// a statement, a box or a long job holding the window.
class THoldWatch : public QObject {
 public:
  explicit THoldWatch(TReport& report) : FReport(report) {
    FLast.start();
    FSince.start();
    FTick.setInterval(20);
    QObject::connect(&FTick, &QTimer::timeout, this, [this] {
      const qint64 gap = FLast.restart();
      if (gap > FLongest) FLongest = gap;
      if (FSince.elapsed() >= 10000) {
        FReport.Line(QStringLiteral("held"), {QString::number(FLongest)});
        FLongest = 0;
        FSince.restart();
      }
    });
    FTick.start();
  }

 private:
  TReport& FReport;
  QTimer FTick;
  QElapsedTimer FLast, FSince;
  qint64 FLongest = 0;
};

// Types a number into the covered-yarn page's machine box and presses Enter,
// as the operator does; reports how long the look-up held the window.
void LookUp(TfmMain& w, TReport& report, const QString& number) {
  w.pcLabelType->setCurrentIndex(0);
  w.leCyNo->clear();
  w.leBFMachineNum->setFocus();
  w.leBFMachineNum->setText(number);
  QElapsedTimer t;
  t.start();
  QTest::keyClick(w.leBFMachineNum, Qt::Key_Return);
  report.Line(QStringLiteral("lookup"),
              {QString::number(t.nsecsElapsed() / 1e6, 'f', 1),
               w.leCyNo->text().isEmpty() ? QStringLiteral("0") : QStringLiteral("1")});
}

void RandomAction(TfmMain& w, TReport& report) {
  static const QStringList numbers = {"12", "101", "201", "305", "402", "999", "102", "701"};
  auto* random = QRandomGenerator::global();
  switch (random->bounded(3)) {
    case 0: {
      const QString number = numbers[random->bounded(int(numbers.size()))];
      report.Line(QStringLiteral("action"), {QStringLiteral("lookup ") + number});
      LookUp(w, report, number);
      break;
    }
    case 1:
      // A machine whose card fills every entry, then its labels printed:
      // what an operator prints, not a refusal of empty entries.
      report.Line(QStringLiteral("action"), {QStringLiteral("print 12")});
      LookUp(w, report, QStringLiteral("12"));
      if (w.leCyNo->text().isEmpty()) break;
      if (w.cbxPrinters->findText(QStringLiteral("fleet-pdf")) < 0)
        w.cbxPrinters->addItem(QStringLiteral("fleet-pdf"));
      w.cbxPrinters->setCurrentIndex(w.cbxPrinters->findText(QStringLiteral("fleet-pdf")));
      w.sbtPrint->click();
      break;
    default:
      report.Line(QStringLiteral("action"), {QStringLiteral("page")});
      w.pcLabelType->setCurrentIndex(1 - w.pcLabelType->currentIndex());
      break;
  }
}

int EnvMs(const char* name) { return qEnvironmentVariableIntValue(name); }

}  // namespace

int main(int argc, char* argv[]) {
  if (const int answered = AnswerCommandLine(argc, argv); answered >= 0) return answered;
  TReport report;
  report.Line(QStringLiteral("start"),
              {QString::number(::getpid()), QString::fromLatin1(APP_VERSION)});
#ifdef QINGHE_FLEET_DIES_AT_START
  // The broken build of the soak: it publishes itself (--admin) and dies
  // at every other start, as a build with a fault at its start would.
  bool admin = false;
  for (int i = 1; i < argc; ++i)
    admin = admin || qstrcmp(argv[i], "--admin") == 0 || qstrcmp(argv[i], "-admin") == 0;
  if (!admin) {
    report.Line(QStringLiteral("end"), {QStringLiteral("died at start")});
    std::abort();
  }
#endif
  TFleetUi ui(report);
  SetUi(&ui);
  KeepFreedMemoryForPrinting();
  QApplication app(argc, argv);
  RegisterFontSubstitutions();
  int rc = 0;
  {
    TProgram program;
    TfmMain& w = program.MainWindow();
    THoldWatch hold(report);
    QString status;
    bool shown = false, connected = false;
    QTimer watch;
    watch.setInterval(20);
    QTimer lookups, actions;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!shown && w.isVisible()) {
        shown = true;
        report.Line(QStringLiteral("shown"));
      }
      if (w.StatusText() != status) {
        status = w.StatusText();
        report.Line(QStringLiteral("status"), {status});
      }
      if (!connected && w.AppDbConnected()) {
        connected = true;
        report.Line(QStringLiteral("connected"));
        if (const int every = EnvMs("QINGHE_FLEET_LOOKUP_MS"); every > 0) lookups.start(every);
        if (const int every = EnvMs("QINGHE_FLEET_ACTIONS_MS"); every > 0) actions.start(every);
      }
    });
    // Not from inside a wait for the server (whose pump serves these
    // timers), nor behind a box: an operator's hands are not that quick.
    auto free = [] { return !Ui().BoxUp() && !TClientWait::Waiting(); };
    QObject::connect(&lookups, &QTimer::timeout, [&] {
      if (free()) LookUp(w, report, QStringLiteral("12"));
    });
    QObject::connect(&actions, &QTimer::timeout, [&] {
      if (free()) RandomAction(w, report);
    });
    watch.start();
    rc = program.Exec();
  }
  SetUi(nullptr);
  report.Line(QStringLiteral("end"), {QString::number(rc)});
  return rc;
}
