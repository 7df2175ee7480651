// "打印" through a real CUPS queue: the private cupsd of the test run with
// its cups-pdf queues (scripts/testcups.sh). The window finds the queues among
// the installed printers, prints on one, and the PDF the queue wrote is read
// back page by page.
#include "app/controls.h"
#include "tests/app/cups_queue.h"
#include "tests/app/pdf_labels.h"
#include "tests/app/window_driver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
std::string S(const QString& s) { return s.toStdString(); }

QString CupsDir() { return TCupsQueue::Dir(); }

// Before any test (or Qt) asks for printers.
const bool kServerSet = TCupsQueue::UseServer();

class PrintCups : public testing::Test {
 protected:
  void SetUp() override {
    const QString why = TCupsQueue::Unavailable();
    if (!why.isEmpty()) GTEST_SKIP() << S(why);
    ASSERT_TRUE(kServerSet) << "testcups.sh did not start: no " << S(CupsDir()) << "/cups_server";
  }
  static QStringList OutFiles() { return TCupsQueue::OutFiles(); }
  static QString WaitForNewOutput(const QStringList& before) {
    return TCupsQueue::WaitForNewOutput(before);
  }
};
}  // namespace

TEST_F(PrintCups, QueuesAreInstalledPrinters) {
  const QStringList names = QPrinterInfo::availablePrinterNames();
  EXPECT_TRUE(names.contains("qinghe-pdf")) << S(names.join(','));
  EXPECT_TRUE(names.contains("qinghe-pdf-2")) << S(names.join(','));
}

TEST_F(PrintCups, PrintsEveryLabelLastSheetFirst) {
  TWindowDriver d;
  TfmMain& w = d.W();
  // The window lists the queues at show.
  const int chosen = w.cbxPrinters->findText("qinghe-pdf");
  ASSERT_GE(chosen, 0) << "printers: " << w.cbxPrinters->count();
  w.cbxPrinters->setCurrentIndex(chosen);
  d.FillCovered("12", w.rbSpindles256, true, false, true, false, 1, 3);
  ASSERT_EQ(w.lbxSpindleNum->count(), 24);
  QList<int> first20;
  for (int i = 0; i < 20; ++i) first20.append(i);
  d.SelectPositions(first20);
  d.Click(w.chbPrintSelectedOnly);

  const QStringList before = OutFiles();
  d.Click(w.sbtPrint);
  EXPECT_TRUE(d.Ui.Errors.isEmpty()) << S(d.Ui.Errors.join('|'));
  EXPECT_TRUE(d.Ui.Infos.isEmpty()) << S(d.Ui.Infos.join('|'));
  EXPECT_EQ(d.Ui.BusyDepth(), 0);

  const QString file = WaitForNewOutput(before);
  ASSERT_FALSE(file.isEmpty()) << "the queue wrote no PDF into " << S(CupsDir()) << "/out";
  const TPdfLabels pdf(file);
  ASSERT_TRUE(pdf.Error().isEmpty()) << S(pdf.Error());
  ASSERT_EQ(pdf.PageCount(), 3) << S(file);

  // The sheet lies at the top-left of the queue's printable area.
  QPrinter printer(QPrinterInfo::printerInfo("qinghe-pdf"), QPrinter::HighResolution);
  const QRectF paint = printer.pageLayout().paintRectPoints();
  const QRectF sheet(paint.left(), paint.top(), 100 / 25.4 * 72, 25 / 25.4 * 72);
  auto names = [&](int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i) out.append(w.lbxSpindleNum->item(i)->text());
    while (out.size() < 8) out.append(QString());
    return out;
  };
  EXPECT_EQ(pdf.Cells(0, 2, 4, sheet), names(16, 19)) << S(pdf.Text(0));
  EXPECT_EQ(pdf.Cells(1, 2, 4, sheet), names(8, 15)) << S(pdf.Text(1));
  EXPECT_EQ(pdf.Cells(2, 2, 4, sheet), names(0, 7)) << S(pdf.Text(2));
  // Latin text survives the queue's PostScript stage as text; the Chinese
  // comes back as glyphs only, so for it the fonts must be the Kai and Ming
  // faces (no boxes, no fallback face).
  const QString text = pdf.Text(2);
  for (const char* word : {"VLK", "20D-70D", "K1234"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word << " in " << S(text);
  QProcess fonts;
  fonts.start("pdffonts", {file});
  ASSERT_TRUE(fonts.waitForFinished(60000));
  const QString list = QString::fromUtf8(fonts.readAllStandardOutput());
  for (const char* face :
       {"UKaiCN", "UMingCN", "LiberationSans-BoldItalic", "LiberationSerif-Bold"})
    EXPECT_TRUE(list.contains(QLatin1String(face))) << face << " in\n" << S(list);
}

TEST_F(PrintCups, PrinterSetupConfirmedChoosesThePrinterOfTheDialog) {
  TWindowDriver d;
  TfmMain& w = d.W();
  w.cbxPrinters->setCurrentIndex(w.cbxPrinters->findText("qinghe-pdf"));
  QString opened;
  d.Ui.OnPrinterSetup = [&](QPrinter& p) {
    opened = p.printerName();
    p.setPrinterName("qinghe-pdf-2");
    return true;
  };
  d.Click(w.sbtPrinterSetup);
  EXPECT_EQ(S(opened), "qinghe-pdf");
  EXPECT_EQ(S(w.cbxPrinters->currentText()), "qinghe-pdf-2");
}

TEST_F(PrintCups, PrinterSetupCancelledKeepsTheChoice) {
  TWindowDriver d;
  TfmMain& w = d.W();
  w.cbxPrinters->setCurrentIndex(w.cbxPrinters->findText("qinghe-pdf"));
  d.Ui.OnPrinterSetup = [](QPrinter& p) {
    p.setPrinterName("qinghe-pdf-2");
    return false;
  };
  d.Click(w.sbtPrinterSetup);
  EXPECT_EQ(S(w.cbxPrinters->currentText()), "qinghe-pdf");
}

TEST_F(PrintCups, SetupChangesStayWithTheirPrinterForTheRun) {
  TWindowDriver d;
  TfmMain& w = d.W();
  const int first = w.cbxPrinters->findText("qinghe-pdf");
  const int second = w.cbxPrinters->findText("qinghe-pdf-2");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  w.cbxPrinters->setCurrentIndex(first);
  d.Ui.OnPrinterSetup = [](QPrinter& p) {
    p.setPageOrientation(QPageLayout::Landscape);
    return true;
  };
  d.Click(w.sbtPrinterSetup);
  // Another printer, then back: the first keeps what its dialog set.
  w.cbxPrinters->setCurrentIndex(second);
  QPageLayout::Orientation seen = QPageLayout::Portrait;
  d.Ui.OnPrinterSetup = [&](QPrinter& p) {
    seen = p.pageLayout().orientation();
    return false;
  };
  d.Click(w.sbtPrinterSetup);
  EXPECT_EQ(seen, QPageLayout::Portrait);
  w.cbxPrinters->setCurrentIndex(first);
  d.Click(w.sbtPrinterSetup);
  EXPECT_EQ(seen, QPageLayout::Landscape);
}

TEST_F(PrintCups, SetupThatSwitchesPrinterTakesItsSettingsAlong) {
  TWindowDriver d;
  TfmMain& w = d.W();
  w.cbxPrinters->setCurrentIndex(w.cbxPrinters->findText("qinghe-pdf"));
  d.Ui.OnPrinterSetup = [](QPrinter& p) {
    p.setPrinterName("qinghe-pdf-2");
    p.setPageOrientation(QPageLayout::Landscape);
    return true;
  };
  d.Click(w.sbtPrinterSetup);
  ASSERT_EQ(S(w.cbxPrinters->currentText()), "qinghe-pdf-2");
  QPageLayout::Orientation seen = QPageLayout::Portrait;
  QString name;
  d.Ui.OnPrinterSetup = [&](QPrinter& p) {
    seen = p.pageLayout().orientation();
    name = p.printerName();
    return false;
  };
  d.Click(w.sbtPrinterSetup);
  EXPECT_EQ(S(name), "qinghe-pdf-2");
  EXPECT_EQ(seen, QPageLayout::Landscape);
}

// The printer shown is the printer printed on, whatever the set-up dialog
// was confirmed on.
TEST_F(PrintCups, SetupConfirmedOnAFileStillPrintsOnTheShownPrinter) {
  TWindowDriver d;
  TfmMain& w = d.W();
  d.FillCovered("12", w.rbSpindles256, true, false, true, false, 1, 1);
  w.cbxPrinters->setCurrentIndex(w.cbxPrinters->findText("qinghe-pdf"));
  const QString file = QDir::tempPath() + "/qinghe-setup-chose-a-file.pdf";
  QFile::remove(file);
  d.Ui.OnPrinterSetup = [&](QPrinter& p) {
    p.setOutputFileName(file);  // what "Print to File (PDF)" leaves behind
    return true;
  };
  d.Click(w.sbtPrinterSetup);
  EXPECT_EQ(S(w.cbxPrinters->currentText()), "qinghe-pdf");
  const QStringList before = OutFiles();
  d.Click(w.sbtPrint);
  EXPECT_TRUE(d.Ui.Errors.isEmpty()) << S(d.Ui.Errors.join('|'));
  EXPECT_FALSE(QFileInfo::exists(file)) << "nothing may go to a file the window does not show";
  const QString out = WaitForNewOutput(before);
  ASSERT_FALSE(out.isEmpty()) << "the job reached the queue shown in the list";
  EXPECT_EQ(TPdfLabels(out).PageCount(), 1);
}

TEST_F(PrintCups, SetupConfirmedOnAPrinterMissingFromTheListAddsIt) {
  TWindowDriver d;
  TfmMain& w = d.W();
  // Installed after the window listed the printers.
  w.cbxPrinters->removeItem(w.cbxPrinters->findText("qinghe-pdf-2"));
  w.cbxPrinters->setCurrentIndex(w.cbxPrinters->findText("qinghe-pdf"));
  d.Ui.OnPrinterSetup = [](QPrinter& p) {
    p.setPrinterName("qinghe-pdf-2");
    return true;
  };
  d.Click(w.sbtPrinterSetup);
  EXPECT_EQ(S(w.cbxPrinters->currentText()), "qinghe-pdf-2");
}

TEST_F(PrintCups, TheRealSetupDialogOffersNoFileOutput) {
  TWindowDriver d;
  QPrinter printer(QPrinterInfo::printerInfo("qinghe-pdf"), QPrinter::HighResolution);
  QStringList offered;
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    for (QComboBox* box : dialog->findChildren<QComboBox*>())
      for (int i = 0; i < box->count(); ++i) offered.append(box->itemText(i));
    seen = true;
    QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    poll.stop();
  });
  poll.start(50);
  SetUi(nullptr);  // the program's own dialog
  const bool confirmed = Ui().PrinterSetupDialog(printer, &d.W());
  SetUi(&d.Ui);
  ASSERT_TRUE(seen);
  EXPECT_FALSE(confirmed);
  EXPECT_TRUE(offered.contains("qinghe-pdf")) << S(offered.join('|'));
  for (const QString& item : offered)
    EXPECT_FALSE(item.contains("File", Qt::CaseInsensitive)) << S(item);
}
