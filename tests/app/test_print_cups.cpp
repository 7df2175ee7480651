// "打印" through a real CUPS queue: the private cupsd of the test run with
// its cups-pdf queues (scripts/testcups.sh). The window finds the queues among
// the installed printers, prints on one, and the PDF the queue wrote is read
// back page by page.
#include "app/controls.h"
#include "tests/app/pdf_labels.h"
#include "tests/app/window_driver.h"

#include <QCheckBox>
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
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
std::string S(const QString& s) { return s.toStdString(); }

QString CupsDir() { return qEnvironmentVariable("QINGHE_TEST_CUPS_DIR"); }

QString ReadLine(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll()).trimmed();
}

// The CUPS library reads CUPS_SERVER once, at its first use: set it before
// any test (or Qt) asks for printers.
const bool kServerSet = [] {
  const QString server = ReadLine(CupsDir() + "/cups_server");
  if (!server.isEmpty()) qputenv("CUPS_SERVER", server.toUtf8());
  return !server.isEmpty();
}();

class PrintCups : public testing::Test {
 protected:
  void SetUp() override {
    if (CupsDir().isEmpty()) GTEST_SKIP() << "QINGHE_TEST_CUPS_DIR is not set";
    const QString why = ReadLine(CupsDir() + "/unavailable");
    if (!why.isEmpty()) GTEST_SKIP() << S(why);
    ASSERT_TRUE(kServerSet) << "testcups.sh did not start: no " << S(CupsDir()) << "/cups_server";
  }

  // The PDF files the queues have written so far.
  static QStringList OutFiles() {
    QStringList out;
    for (const QFileInfo& f :
         QDir(CupsDir() + "/out")
             .entryInfoList({"*.pdf"}, QDir::Files, QDir::Time | QDir::Reversed))
      out.append(f.absoluteFilePath());
    return out;
  }

  // Waits for one more file than `before` and for it to be complete.
  static QString WaitForNewOutput(const QStringList& before) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000) {
      for (const QString& f : OutFiles()) {
        if (before.contains(f)) continue;
        // cups-pdf writes the file and then hands it over; wait until its
        // size stays put and it reads as a PDF.
        const qint64 size = QFileInfo(f).size();
        QTest::qWait(500);
        if (size > 0 && QFileInfo(f).size() == size && TPdfLabels(f).Error().isEmpty()) return f;
      }
      QTest::qWait(200);
    }
    return QString();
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
