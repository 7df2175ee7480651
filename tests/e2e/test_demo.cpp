// The demo factory of ./run as a newcomer meets it: scripts/demo.sh started
// the way ./run starts it (same script, the same folders below a home that
// only its owner can enter, the same user), the program connected to it, a
// covering machine's labels printed on the demo's PDF printer, and the PDF
// read back: every label on its page, in its cell.
#include "app/controls.h"
#include "app/main_window.h"
#include "app/program.h"
#include "db/data_module.h"
#include "production/production_caches.h"
#include "services/site_settings.h"
#include "tests/app/cups_queue.h"
#include "tests/app/pdf_labels.h"
#include "tests/app/window_driver.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_ui.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string S(const QString& s) { return s.toStdString(); }

class Demo : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "the demo's own printer needs root (cups-pdf); an ordinary user's demo "
                      "prints on the system's printers";
    FHome = TestTempDir() + "/demo-home";
    QDir(FHome).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(FHome));
    // A home folder as Debian makes it for root: nobody else may enter.
    ASSERT_EQ(::chmod(QFile::encodeName(FHome).constData(), 0700), 0);
    FEnv = QProcessEnvironment::systemEnvironment();
    FEnv.insert("HOME", FHome);
    FEnv.remove("XDG_DATA_HOME");
    FEnv.remove("QINGHE_DEMO_DIR");
    FEnv.remove("QINGHE_SITE_CONFIG");
    // This computer's own printers (a developer's) stay out of it: the
    // demo's printer is the one under test.
    FEnv.insert("CUPS_SERVER", "127.0.0.1:1");
  }

  void TearDown() override {
    P.reset();
    ResetProductionCachesForTest();
    if (!FHome.isEmpty()) {
      RunDemo({"stop"});
      QDir(FHome).removeRecursively();
    }
  }

  // scripts/demo.sh with the newcomer's environment; its standard output
  // (what ./run evaluates) and what it tells the newcomer.
  QString RunDemo(const QStringList& args, QString* told = nullptr) {
    QProcess p;
    p.setProcessEnvironment(FEnv);
    p.start(QStringLiteral(QINGHE_SOURCE_DIR "/scripts/demo.sh"), args);
    EXPECT_TRUE(p.waitForFinished(240000)) << "demo.sh " << S(args.join(' '));
    EXPECT_EQ(p.exitCode(), 0) << "demo.sh " << S(args.join(' '));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    std::cerr << S(err);
    if (told) *told = err;
    return QString::fromUtf8(p.readAllStandardOutput());
  }

  // A shell assignment NAME='value' of the demo's output.
  static QString Assigned(const QString& output, const QString& name) {
    const auto m = QRegularExpression("^" + name + "='([^']*)'$",
                                      QRegularExpression::MultilineOption)
                       .match(output);
    return m.hasMatch() ? m.captured(1) : QString();
  }

  QString FHome;
  QProcessEnvironment FEnv;
  TTestUi Ui;
  std::unique_ptr<TProgram> P;
};
}  // namespace

TEST_F(Demo, PrintsRealLabelsOnItsOwnPrinter) {
  QString told;
  const QString out = RunDemo({"start", QStringLiteral(QINGHE_BINARY_DIR)}, &told);
  const QString site = Assigned(out, "QINGHE_SITE_CONFIG");
  const QString cups = Assigned(out, "CUPS_SERVER");
  // Where the newcomer is told to look for the printed PDFs.
  const QString pdfDir =
      QRegularExpression("PDFs go to (\\S+)").match(told).captured(1);
  ASSERT_FALSE(site.isEmpty()) << S(out);
  ASSERT_FALSE(cups.isEmpty()) << "no printer here, so the demo brings its own: " << S(out);
  ASSERT_FALSE(pdfDir.isEmpty()) << S(out);

  // As ./run starts the program: the demo's site file and printer server,
  // the newcomer's own configuration folder.
  qputenv("HOME", FHome.toUtf8());
  qunsetenv("XDG_DATA_HOME");
  qputenv("QINGHE_SITE_CONFIG", site.toUtf8());
  qputenv("CUPS_SERVER", cups.toUtf8());  // before anything here asks for printers
  ReloadSiteSettings();
  ResetProductionCachesForTest();
  P = std::make_unique<TProgram>();
  TfmMain& w = P->MainWindow();
  TWindowActions a(&w);
  w.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.ConnectAttemptDone(); }, 60000));
  ASSERT_TRUE(w.AppDbConnected()) << S(w.StatusText()) << " " << S(Ui.Errors.join('|'));
  ASSERT_TRUE(QTest::qWaitFor([] { return !fmDM->ConnectingThreadRunning(); }, 60000));

  TypeAndEnter(w.leBFMachineNum, "12");
  ASSERT_EQ(w.lbxSpindleNum->count(), 288) << S(Ui.Errors.join('|'));
  const int printer = w.cbxPrinters->findText("qinghe-pdf");
  ASSERT_GE(printer, 0) << "the demo's printer is installed";
  w.cbxPrinters->setCurrentIndex(printer);
  const QStringList before = TCupsQueue::OutFiles(pdfDir);
  a.Click(w.sbtPrint);
  ASSERT_TRUE(Ui.Errors.isEmpty()) << S(Ui.Errors.join('|'));
  const QString file = TCupsQueue::WaitForNewOutput(before, pdfDir);
  ASSERT_FALSE(file.isEmpty()) << "the demo's printer wrote no PDF into " << S(pdfDir);

  const TPdfLabels pdf(file);
  ASSERT_TRUE(pdf.Error().isEmpty()) << S(pdf.Error());
  ASSERT_EQ(pdf.PageCount(), 36) << "288 labels, 8 a sheet";
  const QRectF sheet = TCupsQueue::SheetOnPage("qinghe-pdf");
  for (int page = 0; page < 36; ++page) {
    const int first = (35 - page) * 8;  // the last sheet comes out first
    QStringList expected;
    for (int i = first; i < first + 8; ++i) expected.append(w.lbxSpindleNum->item(i)->text());
    ASSERT_EQ(pdf.Cells(page, 2, 4, sheet), expected) << "page " << page << ": "
                                                      << S(pdf.Text(page));
  }
}
