// "打印" through a real CUPS queue: the private cupsd of the test run with
// its cups-pdf queues (scripts/testcups.sh). The window finds the queues among
// the installed printers, prints on one, and the PDF the queue wrote is read
// back page by page.
#include "app/controls.h"
#include "services/app_cfg.h"
#include "tests/app/cups_queue.h"
#include "tests/app/pdf_labels.h"
#include "tests/app/window_driver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <utility>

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

namespace {
// Dark lines of a page rendered at `dpi`: the positions (pixels, centres of
// runs of neighbouring columns or rows) where at least `minDark` pixels of
// the column (or row) are dark.
QList<double> DarkLines(const QImage& img, bool vertical, int minDark) {
  QList<double> lines;
  const int n = vertical ? img.width() : img.height();
  const int m = vertical ? img.height() : img.width();
  int runStart = -1;
  for (int i = 0; i <= n; ++i) {
    int dark = 0;
    for (int j = 0; i < n && j < m; ++j)
      dark += qGray(vertical ? img.pixel(i, j) : img.pixel(j, i)) < 128;
    if (i < n && dark >= minDark) {
      if (runStart < 0) runStart = i;
    } else if (runStart >= 0) {
      lines.append((runStart + i - 1) / 2.0);
      runStart = -1;
    }
  }
  return lines;
}

QImage RenderPage(const QString& pdf, int dpi) {
  const QString prefix = QDir::tempPath() + "/qinghe-alignment-" +
                         QString::number(QCoreApplication::applicationPid());
  QProcess p;
  p.start("pdftoppm", {"-r", QString::number(dpi), "-gray", "-png", "-singlefile", "-f", "1",
                       "-l", "1", pdf, prefix});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QImage();
  QImage img(prefix + ".png");
  QFile::remove(prefix + ".png");
  return img;
}
}  // namespace

// The alignment sheet through the queue: its borders, read back from the
// rendered page, sit where the offsets put the sheet; a cross marks each
// centre; the offsets are written in the first cell; and the labels 打印
// puts on the stock with the same settings fall into those very cells.
TEST_F(PrintCups, AlignmentSheetShowsTheCellsWhereTheOffsetsPutThem) {
  TWindowDriver d;
  TfmMain& w = d.W();
  w.cbxPrinters->setCurrentIndex(w.cbxPrinters->findText("qinghe-pdf"));
  d.SetSpin(w.feOffsetTop, "3.5");
  d.SetSpin(w.feOffsetLeft, "12.5");
  QStringList before = OutFiles();
  d.Click(w.sbtPrintAlignment);
  EXPECT_TRUE(d.Ui.Errors.isEmpty()) << S(d.Ui.Errors.join('|'));
  const QString file = WaitForNewOutput(before);
  ASSERT_FALSE(file.isEmpty()) << "the queue wrote no PDF";
  const TPdfLabels text(file);
  ASSERT_EQ(text.PageCount(), 1);

  const int dpi = 100;
  const double px = dpi / 72.0;  // pixels a point
  const QImage img = RenderPage(file, dpi);
  ASSERT_FALSE(img.isNull());
  // Where the offsets put the sheet: 12.5 mm right and 3.5 mm down of the
  // printable area's corner; 2 rows and 4 columns of 25 x 12.5 mm.
  QRectF sheet = TCupsQueue::SheetOnPage("qinghe-pdf");
  sheet.translate(12.5 / 25.4 * 72, 3.5 / 25.4 * 72);
  const double sheetW = sheet.width() * px, sheetH = sheet.height() * px;
  // Borders run the sheet's whole height or width; the crosses' arms and
  // the text are far shorter.
  const QList<double> xs = DarkLines(img, true, int(sheetH * 0.8));
  const QList<double> ys = DarkLines(img, false, int(sheetW * 0.8));
  ASSERT_EQ(xs.size(), 5) << "columns of borders";
  ASSERT_EQ(ys.size(), 3) << "rows of borders";
  for (int j = 0; j <= 4; ++j)
    EXPECT_NEAR(xs[j], (sheet.left() + j * sheet.width() / 4) * px, 1.5) << "border " << j;
  for (int i = 0; i <= 2; ++i)
    EXPECT_NEAR(ys[i], (sheet.top() + i * sheet.height() / 2) * px, 1.5) << "border " << i;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) {
      const QPoint centre(qRound((xs[c] + xs[c + 1]) / 2), qRound((ys[r] + ys[r + 1]) / 2));
      EXPECT_LT(qGray(img.pixel(centre)), 128) << "cross in cell " << r << "," << c;
      // Off the cross's lines the cell is blank.
      EXPECT_GT(qGray(img.pixel(centre + QPoint(4, 4))), 128) << "cell " << r << "," << c;
    }
  const QRectF firstCell(xs[0] / px, ys[0] / px, (xs[1] - xs[0]) / px, (ys[1] - ys[0]) / px);
  for (const char* value : {"3.5", "12.5"}) {
    const auto* word = text.FindWord(0, value);
    ASSERT_NE(word, nullptr) << value << " in " << S(text.Text(0));
    EXPECT_TRUE(firstCell.contains(QPointF((word->XMin + word->XMax) / 2,
                                           (word->YMin + word->YMax) / 2)))
        << value;
  }

  // One sheet of labels with the same settings lands in the cells found.
  d.FillCovered("12", w.rbSpindles256, true, false, true, false, 1, 1);
  before = OutFiles();
  d.Click(w.sbtPrint);
  const QString labels = WaitForNewOutput(before);
  ASSERT_FALSE(labels.isEmpty());
  const QRectF found(xs[0] / px, ys[0] / px, (xs[4] - xs[0]) / px, (ys[2] - ys[0]) / px);
  QStringList names;
  for (int i = 0; i < 8; ++i) names.append(w.lbxSpindleNum->item(i)->text());
  EXPECT_EQ(TPdfLabels(labels).Cells(0, 2, 4, found), names);
}

// The printer list waits for the window's first paint; once the window is
// up, the stored printer is chosen and the sheet settings are the stored
// ones, as when all of it happened before the window showed.
TEST_F(PrintCups, StoredPrinterIsChosenOnceTheWindowIsUp) {
  TWindowDriver d(QStringLiteral("stored-printer.cfg"),
                  {"纸张宽度=62.5", "每页标签行数=3", "打印起点.上=-1.5", "打印机=qinghe-pdf-2"});
  TfmMain& w = d.W();
  ASSERT_TRUE(w.ShowCompleted());
  EXPECT_EQ(S(w.cbxPrinters->currentText()), "qinghe-pdf-2");
  EXPECT_GE(w.cbxPrinters->findText("qinghe-pdf"), 0);
  EXPECT_EQ(w.fePaperWidth->value(), 62.5);
  EXPECT_EQ(w.seLabelRows->value(), 3);
  EXPECT_EQ(w.feOffsetTop->value(), -1.5);
  EXPECT_EQ(w.dtp->date(), QDate::currentDate());
  EXPECT_EQ(QApplication::focusWidget(), w.leBFMachineNum);
  EXPECT_TRUE(d.Ui.Infos.isEmpty() && d.Ui.Errors.isEmpty());
}

// The window paints before it asks the print system for printers: at its
// first paint the list is still empty.
TEST_F(PrintCups, PrinterListComesAfterTheFirstPaint) {
  TWindowDriver d;  // the configuration store the window reads
  AppConfig->WriteValue(QStringLiteral("打印机"), QStringLiteral("qinghe-pdf"));
  TfmMain w(TfmMain::TOptions{.ConnectOnShow = false});
  int printersAtFirstPaint = -1;
  TPaintBox* preview = w.pb;
  struct TFilter : QObject {
    std::function<void()> Seen;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint && Seen) std::exchange(Seen, nullptr)();
      return false;
    }
  } filter;
  filter.Seen = [&] { printersAtFirstPaint = w.cbxPrinters->count(); };
  preview->installEventFilter(&filter);
  w.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.ShowCompleted(); }, 10000));
  EXPECT_EQ(printersAtFirstPaint, 0);
  EXPECT_EQ(S(w.cbxPrinters->currentText()), "qinghe-pdf");
  preview->removeEventFilter(&filter);
}

// 打印 before the list came still finds the stored printer.
TEST_F(PrintCups, CheckingThePrinterListsThePrintersWhenNotYetListed) {
  TWindowDriver d;
  AppConfig->WriteValue(QStringLiteral("打印机"), QStringLiteral("qinghe-pdf-2"));
  TfmMain w(TfmMain::TOptions{.ConnectOnShow = false});  // never shown
  EXPECT_EQ(w.cbxPrinters->count(), 0);
  EXPECT_TRUE(w.CheckPrinter());
  EXPECT_EQ(S(w.cbxPrinters->currentText()), "qinghe-pdf-2");
}

// A first start with no printer stored chooses the system's default queue.
TEST_F(PrintCups, FirstStartChoosesTheDefaultQueue) {
  TWindowDriver d(QStringLiteral("first-start-printer.cfg"));
  EXPECT_EQ(S(d.W().cbxPrinters->currentText()), "qinghe-pdf");
}
