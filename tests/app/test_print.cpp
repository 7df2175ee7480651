// Preview and printing through the real window: "打印" with the printer
// routed to a PDF at a fixed resolution, read back page by page and cell by
// cell; the checks and notices around it; the saved sheet settings; the
// printer set-up; the preview itself.
#include "app/controls.h"
#include "labels/sheet_layout.h"
#include "services/app_cfg.h"
#include "tests/app/pdf_labels.h"
#include "tests/app/window_driver.h"
#include "tests/support/test_paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {
// Gives std::string, so that checks compare with plain literals and failures print readable text.
std::string S(const QString& s) { return s.toStdString(); }

// The first of the two printers offered in SetUp, hence index 0 in the printer box.
const QString kPrinter = QStringLiteral("青禾测试打印机");

// A window filled for machine 12 with a printer chosen and printing routed
// to a fresh PDF file.
class Print : public testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    // The counter is static because gtest builds a new fixture for each test; a new name each time
    // keeps a PDF from an earlier test from satisfying or spoiling the QFile::exists checks.
    Pdf = TestTempDir() + QStringLiteral("/print-%1.pdf").arg(++n);
    // As the list of installed printers would offer it.
    D.PrintToPdf(Pdf, {kPrinter, QStringLiteral("另一台打印机")});
  }
  TfmMain& W() { return D.W(); }
  // l and r choose the sides, s and x the layers, and startJ to endJ is an inclusive section
  // range. One side, one layer and sections 1 to 3 give 3 x 8 = 24 positions, or 6 per section
  // with the 312 button.
  void Fill(QAbstractButton* spindles, bool l, bool r, bool s, bool x, int startJ, int endJ) {
    D.FillCovered("12", spindles, l, r, s, x, startJ, endJ);
  }
  // The index must lie inside the list, since item() returns null beyond it; tests that read far
  // into the list assert its count first.
  QString Name(int index) { return W().lbxSpindleNum->item(index)->text(); }
  // The names of entries from..to (inclusive), padded with "" to a sheet.
  QStringList Names(int from, int to, int cells = 8) {
    QStringList out;
    // Padding matches what Cells() returns for a part-filled sheet: Names(16, 19) is four names
    // followed by four empty strings. A range longer than cells is not cut.
    for (int i = from; i <= to; ++i) out.append(Name(i));
    while (out.size() < cells) out.append(QString());
    return out;
  }
  void ClickPrint() { D.Click(W().sbtPrint); }

  TWindowDriver D;
  // Where the print goes; a test that expects a refusal checks that this file was not created.
  QString Pdf;
};

// Builds the list of messages expected from the window. Comparing whole lists also proves that no
// further message box came up.
QStringList Strs(std::initializer_list<const char*> list) {
  QStringList out;
  for (const char* s : list) out.append(QString::fromUtf8(s));
  return out;
}
}  // namespace

TEST_F(Print, TwentyLabelsOn2x4LastSheetFirst) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 3);  // 24 positions
  ASSERT_EQ(W().lbxSpindleNum->count(), 24);
  QList<int> first20;
  for (int i = 0; i < 20; ++i) first20.append(i);
  // Twenty of the 24 positions at 8 per sheet make sheets of 8, 8 and 4, printed in reverse, so
  // page 0 holds entries 16 to 19.
  D.SelectPositions(first20);
  D.Click(W().chbPrintSelectedOnly);
  ClickPrint();
  EXPECT_TRUE(D.Ui.Errors.isEmpty()) << S(D.Ui.Errors.join('|'));
  EXPECT_TRUE(D.Ui.Infos.isEmpty()) << S(D.Ui.Infos.join('|'));

  const TPdfLabels pdf(Pdf);
  ASSERT_TRUE(pdf.Error().isEmpty()) << S(pdf.Error());
  ASSERT_EQ(pdf.PageCount(), 3);
  EXPECT_EQ(pdf.Cells(0, 2, 4), Names(16, 19));  // labels 17 to 20, half a sheet
  EXPECT_EQ(pdf.Cells(1, 2, 4), Names(8, 15));
  EXPECT_EQ(pdf.Cells(2, 2, 4), Names(0, 7));
  // Each section has 8 names here, so index 16 is the first spindle of section 3.
  EXPECT_EQ(S(Name(16)), "12L03S1");
  // The whole label is there, with the rotated mark as text of its own.
  const QString text = pdf.Text(2);
  for (const char* word : {"澜岳", "VLK", "20D-70D", "K1234", "S捻", "半光", "有光", "检①"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word << " in " << S(text);
}

TEST_F(Print, SixteenLabelsGiveTwoFullSheets) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 2);
  ASSERT_EQ(W().lbxSpindleNum->count(), 16);
  ClickPrint();
  const TPdfLabels pdf(Pdf);
  // An exact multiple of 8 must not add an empty third page. "Selected only" is off, so the whole
  // list is printed.
  ASSERT_EQ(pdf.PageCount(), 2);
  EXPECT_EQ(pdf.Cells(0, 2, 4), Names(8, 15));
  EXPECT_EQ(pdf.Cells(1, 2, 4), Names(0, 7));
}

TEST_F(Print, ThreeSelectedOf256) {
  Fill(W().rbSpindles256, true, true, true, true, 1, 8);
  ASSERT_EQ(W().lbxSpindleNum->count(), 256);
  // The indexes are given out of order, so the page shows whether printing follows the list or the
  // order of selection.
  D.SelectPositions({200, 5, 77});
  D.Click(W().chbPrintSelectedOnly);
  ClickPrint();
  const TPdfLabels pdf(Pdf);
  ASSERT_EQ(pdf.PageCount(), 1);
  // In list order, in the first three cells of row 1.
  EXPECT_EQ(pdf.Cells(0, 2, 4), (QStringList{Name(5), Name(77), Name(200), "", "", "", "", ""}));
}

TEST_F(Print, SheetLayoutFromTheSettings) {
  Fill(W().rbSpindles312, true, false, true, false, 1, 1);  // 6 positions
  // Six positions fill the 3 x 2 sheet exactly, so one page is expected with no empty cells.
  D.SetSpin(W().seLabelRows, "3");
  D.SetSpin(W().seLabelCols, "2");
  ClickPrint();
  const TPdfLabels pdf(Pdf);
  ASSERT_EQ(pdf.PageCount(), 1);
  // The test PDF page stays 100 x 25 mm; the 3 x 2 sheet fills it.
  EXPECT_EQ(pdf.Cells(0, 3, 2), Names(0, 5, 6));
}

TEST_F(Print, LeftOffsetMovesThePrintedSheet) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 1);
  ClickPrint();
  const TPdfLabels before(Pdf);
  ASSERT_EQ(before.PageCount(), 1);
  // The name joined to the date by @ is one word on the label, which makes it a fixed point to
  // measure the shift from.
  const auto* a = before.FindWord(0, Name(0) + "@" + W().dtp->date().toString("yyMMdd"));
  ASSERT_NE(a, nullptr);
  // The second print goes to the same path, so the first position has to be read before it.
  const double ax = a->XMin, ay = a->YMin;

  D.SetSpin(W().feOffsetLeft, "10");
  D.SetSpin(W().feOffsetTop, "-1.5");
  ClickPrint();
  const TPdfLabels after(Pdf);
  ASSERT_EQ(after.PageCount(), 1);
  const auto* b = after.FindWord(0, Name(0) + "@" + W().dtp->date().toString("yyMMdd"));
  ASSERT_NE(b, nullptr);
  // 10 mm is 28.35 points; -1.5 mm at 300 dpi is -17 dots, -4.08 points.
  EXPECT_NEAR(b->XMin - ax, 28.35, 0.5);
  // 1.5 mm at 300 dpi is 17.7 dots, cut to 17 rather than rounded. The PDF is measured in points,
  // 72 to the inch, and the tolerance of 0.5 point is about two dots.
  EXPECT_NEAR(b->YMin - ay, -17 * 72.0 / 300, 0.5);
}

TEST_F(Print, SettingsSavedInShortestDecimalForm) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 1);
  D.SetSpin(W().fePaperWidth, "62.5");
  D.SetSpin(W().fePaperHeight, "25");
  D.SetSpin(W().seLabelRows, "3");
  D.SetSpin(W().seLabelCols, "2");
  D.SetSpin(W().feOffsetTop, "-1.5");
  D.SetSpin(W().feOffsetLeft, "0");
  // Picks the second printer, so the saved name cannot be mistaken for the default choice.
  W().cbxPrinters->setCurrentIndex(1);
  ClickPrint();
  EXPECT_TRUE(D.Ui.Errors.isEmpty()) << S(D.Ui.Errors.join('|'));
  struct {
    const char* key;
    const char* value;
  } expected[] = {{"纸张宽度", "62.5"},      {"纸张高度", "25"},      {"每页标签行数", "3"},
                  {"每页标签列数", "2"},     {"打印起点.上", "-1.5"}, {"打印起点.左", "0"},
                  {"打印机", "另一台打印机"}};
  for (const auto& e : expected)
    EXPECT_EQ(S(AppConfig->ReadValue(QString::fromUtf8(e.key))), e.value) << e.key;
  // Printing changes the settings in memory; Save writes them out so that the file text can be
  // checked as well.
  AppConfig->Save();
  QFile f(AppConfig->FileName());
  // Opened without QIODevice::Text, which would turn the \r\n line ends checked below into \n on
  // reading.
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString file = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(file.contains(QStringLiteral("纸张宽度=62.5\r\n"))) << S(file);
  EXPECT_TRUE(file.contains(QStringLiteral("纸张高度=25\r\n"))) << S(file);
}

TEST_F(Print, DefaultSettingsSavedAsWholeNumbers) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 1);
  ClickPrint();
  // No spin box was touched, so these are the window's defaults, saved without a trailing ".0".
  EXPECT_EQ(S(AppConfig->ReadValue(QStringLiteral("纸张宽度"))), "100");
  EXPECT_EQ(S(AppConfig->ReadValue(QStringLiteral("纸张高度"))), "25");
  EXPECT_EQ(S(AppConfig->ReadValue(QStringLiteral("打印起点.上"))), "0");
  EXPECT_EQ(S(AppConfig->ReadValue(QStringLiteral("打印机"))), S(kPrinter));
}

TEST_F(Print, NothingInTheList) {
  // With no side and no layer ticked the list is empty although the machine number and range are
  // valid.
  Fill(W().rbSpindles256, false, false, false, false, 1, 1);
  ASSERT_EQ(W().lbxSpindleNum->count(), 0);
  ClickPrint();
  EXPECT_EQ(D.Ui.Infos, Strs({"没有要打印的标签"}));
  EXPECT_TRUE(D.Ui.Errors.isEmpty());
  EXPECT_FALSE(QFile::exists(Pdf));
  EXPECT_EQ(D.Ui.BusyShownCount, 0);
  // The settings were saved before the list was looked at.
  EXPECT_EQ(S(AppConfig->ReadValue(QStringLiteral("纸张宽度"))), "100");
}

TEST_F(Print, NothingSelected) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 1);
  // Fill leaves nothing selected, so the list has 8 entries but none to print; this has its own
  // message, different from that for an empty list.
  D.Click(W().chbPrintSelectedOnly);
  ClickPrint();
  EXPECT_EQ(D.Ui.Infos, Strs({"没有选中要打印的标签"}));
  EXPECT_FALSE(QFile::exists(Pdf));
}

TEST_F(Print, CheckInputsFailureStopsBeforeAnything) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 1);
  D.Type(W().leCyNo, "");
  ClickPrint();
  EXPECT_EQ(D.Ui.Errors, Strs({"包纱批号没填"}));
  EXPECT_TRUE(D.Ui.Infos.isEmpty());
  // The input check comes before the settings are stored, unlike the empty list, which is noticed
  // only after that.
  EXPECT_FALSE(AppConfig->Modified());
  EXPECT_FALSE(QFile::exists(Pdf));
}

TEST_F(Print, NoPrinterInstalled) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 1);
  W().cbxPrinters->clear();
  ClickPrint();
  EXPECT_EQ(D.Ui.Infos, Strs({"系统没有安装打印机"}));
  // A missing printer also stops the print before any setting is stored.
  EXPECT_FALSE(AppConfig->Modified());
  EXPECT_FALSE(QFile::exists(Pdf));
}

TEST_F(Print, NoPrinterChosen) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 1);
  W().cbxPrinters->setCurrentIndex(-1);
  // Moves the focus away from the printer box, so that finding it there afterwards is the work of
  // the refused print.
  W().sbtPrint->setFocus();
  ClickPrint();
  EXPECT_EQ(D.Ui.Infos, Strs({"请选择打印机"}));
  EXPECT_TRUE(W().cbxPrinters->hasFocus());
  EXPECT_FALSE(AppConfig->Modified());
  EXPECT_FALSE(QFile::exists(Pdf));
}

TEST_F(Print, BusyCursorShownOnlyWhilePrinting) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 1);
  ClickPrint();
  // Shown once and back to depth 0 means that each busy cursor set during the print was also
  // released.
  EXPECT_EQ(D.Ui.BusyShownCount, 1);
  EXPECT_EQ(D.Ui.BusyDepth(), 0);
  EXPECT_TRUE(QFile::exists(Pdf));
}

TEST_F(Print, BusyCursorReleasedWhenPrintingFails) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 1);
  // Replaces the path set in SetUp with one in a folder that does not exist, so the output cannot
  // be opened and printing fails after the busy cursor is up.
  D.Ui.PdfOutput = TestTempDir() + "/no-such-folder/out.pdf";
  ClickPrint();
  EXPECT_EQ(D.Ui.Errors.size(), 1);
  EXPECT_TRUE(D.Ui.Errors.value(0).contains(kPrinter)) << S(D.Ui.Errors.value(0));
  EXPECT_EQ(D.Ui.BusyShownCount, 1);
  EXPECT_EQ(D.Ui.BusyDepth(), 0);
  // overrideCursor() is null when no override is left, which confirms the release on the
  // application itself and not just in the driver's count.
  EXPECT_FALSE(QApplication::overrideCursor());
}

// 打印, 导出PDF and 打印对位页 refuse a sheet without width or height, or with
// labels too small to read, in an error box that names the setting, with
// the focus on it; nothing is printed, written or kept in the settings.
TEST(UnprintableSheet, RefusedByEveryActionAndNothingKept) {
  // Each of the six sheets is tried with all three buttons, 18 runs in all. The last sheet sits
  // exactly on both limits, 48 / 4 = 12 mm and 14 / 2 = 7 mm, and must print.
  const struct {
    const char* name;
    const char* width;
    const char* height;
    // A label measures width / cols by height / rows. The message cuts the figure to one decimal
    // instead of rounding: 47.9 / 4 = 11.975 is shown as 11.9, so a refused width never reads as
    // the permitted 12.
    int rows, cols;
    const char* error;  // "" where the sheet prints
    // Object name of the input that must hold the focus after the refusal.
    const char* field;
  } sheets[] = {
      {"width_0", "0", "25", 2, 4, "纸张宽度是0，无法打印：请在“纸张大小(毫米)”中填写宽度",
       "fePaperWidth"},
      {"height_0", "100", "0", 2, 4, "纸张高度是0，无法打印：请在“纸张大小(毫米)”中填写高度",
       "fePaperHeight"},
      {"nine_columns_of_11_1_mm", "100", "25", 2, 9,
       "每个标签只有11.1毫米宽，太窄，打印出来看不清：请加大纸张宽度，或减少“标签排列”的列数"
       "（每个标签至少12毫米宽）",
       "fePaperWidth"},
      {"four_rows_of_6_2_mm", "100", "25", 4, 4,
       "每个标签只有6.2毫米高，太矮，打印出来看不清：请加大纸张高度，或减少“标签排列”的行数"
       "（每个标签至少7毫米高）",
       "fePaperHeight"},
      {"just_too_narrow_11_9_mm", "47.9", "14", 2, 4,
       "每个标签只有11.9毫米宽，太窄，打印出来看不清：请加大纸张宽度，或减少“标签排列”的列数"
       "（每个标签至少12毫米宽）",
       "fePaperWidth"},
      {"smallest_legible_12x7", "48", "14", 2, 4, "", ""},
  };
  const struct {
    const char* name;
    // A function and not a stored pointer, because each run builds a new window and the button has
    // to be looked up in that one.
    QAbstractButton* (*button)(TfmMain&);
  } actions[] = {
      {"打印", [](TfmMain& w) -> QAbstractButton* { return w.sbtPrint; }},
      {"导出PDF", [](TfmMain& w) -> QAbstractButton* { return w.sbtExportPdf; }},
      {"打印对位页", [](TfmMain& w) -> QAbstractButton* { return w.sbtPrintAlignment; }},
  };
  int n = 0;
  for (const auto& sheet : sheets) {
    for (const auto& action : actions) {
      const std::string what = std::string(sheet.name) + " / " + action.name;
      // n goes up once per run and serves both paths, so no run can find a file left by another.
      const QString pdf = TestTempDir() + QStringLiteral("/unprintable-%1.pdf").arg(++n);
      const QString exported = TestTempDir() + QStringLiteral("/unprintable-export-%1.pdf").arg(n);
      TWindowDriver d;
      d.PrintToPdf(pdf, {kPrinter});
      // Answers the save dialog of the export with a fixed path. The string is captured by
      // reference and is declared before d, so it outlives the driver that holds the handler.
      d.Ui.OnSaveFile = [&](const QString&) { return exported; };
      TfmMain& w = d.W();
      d.FillCovered("12", w.rbSpindles256, true, false, true, false, 1, 1);
      d.SetSpin(w.seLabelRows, QString::number(sheet.rows));
      d.SetSpin(w.seLabelCols, QString::number(sheet.cols));
      d.SetSpin(w.fePaperWidth, QString::fromLatin1(sheet.width));
      d.SetSpin(w.fePaperHeight, QString::fromLatin1(sheet.height));
      // Takes the focus out of the paper size boxes filled last; otherwise the focus check below
      // could pass without the action having moved it.
      QTest::mouseClick(w.leCyNo, Qt::LeftButton);
      // Drops whatever was recorded while filling in, so the messages checked below come from the
      // action alone.
      d.Ui.Clear();
      d.Click(action.button(w));
      if (*sheet.error == 0) {
        EXPECT_TRUE(d.Ui.Errors.isEmpty()) << what << ": " << S(d.Ui.Errors.join('|'));
        // Two of the actions print to one path and the export writes to the other, so either file
        // counts as success.
        EXPECT_TRUE(QFile::exists(pdf) || QFile::exists(exported)) << what;
        continue;
      }
      EXPECT_EQ(d.Ui.Errors, Strs({sheet.error})) << what;
      EXPECT_TRUE(d.Ui.Infos.isEmpty()) << what;
      EXPECT_FALSE(QFile::exists(pdf)) << what;
      EXPECT_FALSE(QFile::exists(exported)) << what;
      EXPECT_FALSE(AppConfig->Modified()) << what;
      // The next line dereferences the focus widget. A failed ASSERT leaves the whole test, so the
      // remaining runs are skipped too.
      ASSERT_NE(QApplication::focusWidget(), nullptr) << what;
      EXPECT_EQ(S(QApplication::focusWidget()->objectName()), sheet.field) << what;
      // The preview says the same, in place of the labels.
      w.pb->repaint();
      EXPECT_EQ(w.PreviewShown().Message, QString::fromUtf8(sheet.error)) << what;
      EXPECT_EQ(w.PreviewShown().Labels, 0) << what;
    }
  }
}

TEST_F(Print, PrinterSetupNotice) {
  QPrinter* seen = nullptr;
  // Stands in for the printer dialog: it notes that it was called and returns false, as if
  // cancelled. The pointer is later compared with null only, since the printer may be gone by
  // then.
  D.Ui.OnPrinterSetup = [&](QPrinter& p) {
    seen = &p;
    return false;
  };
  D.Click(W().sbtPrinterSetup);
  // The second line fits the system the program runs on: no Windows advice
  // for a Linux desk.
  EXPECT_EQ(D.Ui.Infos, QStringList{QStringLiteral(
                            "在这里设置打印机，只对当前有效，一旦程序退出，打印设置将丢失。"
                            "\r\n"
                            "如果要设置一直有效，需要在系统设置的“打印机”中设置打印机。")});
  // The dialog opened on the printer that printing uses. (Which printer a
  // confirmed dialog leaves chosen needs installed printers: the CUPS test.)
  EXPECT_NE(seen, nullptr);
  // Cancelling must leave the chosen printer as it was.
  EXPECT_EQ(W().cbxPrinters->currentIndex(), 0);
}

TEST_F(Print, PrinterSetupWithoutPrinters) {
  bool opened = false;
  // The assignment doubles as the return value, so the handler would confirm the dialog if it were
  // ever reached; opened staying false shows that it was not.
  D.Ui.OnPrinterSetup = [&](QPrinter&) { return opened = true; };
  W().cbxPrinters->clear();
  D.Click(W().sbtPrinterSetup);
  EXPECT_EQ(D.Ui.Infos, Strs({"系统没有安装打印机"}));
  EXPECT_FALSE(opened);
}

TEST_F(Print, PrinterSetupWithoutChoice) {
  bool opened = false;
  D.Ui.OnPrinterSetup = [&](QPrinter&) { return opened = true; };
  // Printers exist but none is chosen; the set-up button then gives the same message as the print
  // button.
  W().cbxPrinters->setCurrentIndex(-1);
  D.Click(W().sbtPrinterSetup);
  EXPECT_EQ(D.Ui.Infos, Strs({"请选择打印机"}));
  EXPECT_FALSE(opened);
}

// ---- The preview ----

namespace {
// Text counts as dark, and so does the pure blue outline, whose grey value is about 39. The silver
// grid, at 192, does not, so areas to be counted must leave the outline out.
bool Dark(QRgb c) { return qGray(c) < 100; }

int DarkPixels(const QImage& img, const QRect& area) {
  int n = 0;
  // Clipping keeps img.pixel() inside the image; an area wholly outside yields an empty rectangle,
  // and the count is 0.
  const QRect a = area.intersected(img.rect());
  for (int y = a.top(); y <= a.bottom(); ++y)
    for (int x = a.left(); x <= a.right(); ++x) n += Dark(img.pixel(x, y));
  return n;
}
}  // namespace

TEST_F(Print, PreviewShowsTheFirstSheet) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 3);
  D.Click(W().sbtRefreshPreview);
  EXPECT_TRUE(D.Ui.Errors.isEmpty());
  const QImage img = W().pb->grab().toImage();
  const TRect r = W().PreviewRect();
  EXPECT_EQ(r, PreviewSheetRect(W().pb->width(), W().pb->height(), W().SheetSpec()));
  ASSERT_GT(r.Width(), 0);
  // Blue outline, silver grid, labels in every cell of the first sheet.
  const int cw = r.Width() / 4, ch = r.Height() / 2;
  // Right and Bottom lie one past the sheet, so the last outline pixel is at Right - 1 or Bottom -
  // 1. Sampling half a cell along avoids the points where grid lines meet the outline.
  EXPECT_EQ(QColor(img.pixel(r.Left, r.Top + ch / 2)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(img.pixel(r.Right - 1, r.Top + ch / 2)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(img.pixel(r.Left + cw / 2, r.Top)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(img.pixel(r.Left + cw / 2, r.Bottom - 1)), QColor(0, 0, 255));
  // Two pixels inside the outline, where the first column line is not covered by blue.
  EXPECT_EQ(QColor(img.pixel(r.Left + cw, r.Top + 2)), QColor(192, 192, 192));
  EXPECT_EQ(QColor(img.pixel(r.Left + 2, r.Top + ch)), QColor(192, 192, 192));
  // The inset of 2 pixels removes outline and grid, so what is counted is the label's own print.
  for (const TRect& cell : SheetCells(r, 2, 4))
    EXPECT_GT(DarkPixels(img, cell.ToQRect().adjusted(2, 2, -2, -2)), 20);
  // The indexes cover the whole print job of 3 x 8 positions, not just the 8 drawn on the first
  // sheet.
  EXPECT_EQ(W().PrintIndexes().size(), 24);
}

// Missing entries: no labels under the page line, but the first failing
// check's text in one line inside the preview, without a box.
TEST_F(Print, PreviewWithMissingEntriesSaysWhatIsMissing) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 3);
  const TRect r = W().PreviewRect();
  ASSERT_GT(r.Width(), 0);
  // The steps run in order on one window and build on each other. After the batch returns, the
  // spec cleared earlier is still missing, so the message moves on to the next failing check.
  const struct {
    const char* what;
    std::function<void()> change;
    const char* message;
  } steps[] = {
      {"batch cleared", [&] { D.Type(W().leCyNo, ""); }, "包纱批号没填"},
      {"spec cleared too", [&] { D.Type(W().leCySpec, ""); }, "包纱批号没填"},
      {"batch back", [&] { D.Type(W().leCyNo, "K1234"); }, "包纱规格没填"},
      {"number typed, not taken", [&] { D.TypeOnly(W().leBFMachineNum, "13"); },
       "包覆机台号改了，请按回车键确认"},
      // The batch typed for machine 12 is not machine 13's.
      {"number taken", [&] { D.PressEnter(W().leBFMachineNum); }, "包纱批号没填"},
      {"batch and twist for 13",
       [&] {
         D.Type(W().leCyNo, "T2001");
         D.Click(W().rgbDirs->Button(1));
       },
       "包纱规格没填"},
      {"spec back", [&] { D.Type(W().leCySpec, "20D/70D"); }, ""},
      {"nothing selected", [&] { D.Click(W().chbPrintSelectedOnly); }, "没有选中要打印的标签"},
  };
  for (const auto& step : steps) {
    step.change();
    W().pb->repaint();
    EXPECT_EQ(S(W().PreviewShown().Message), step.message) << step.what;
    // Message and labels exclude each other: a text means no labels, and an empty text means that
    // labels were drawn.
    EXPECT_EQ(W().PreviewShown().Labels == 0, *step.message != 0) << step.what;
    const QImage img = W().pb->grab().toImage();
    // Something dark must be there in both cases, either the message or the labels; the inset
    // keeps the blue outline from counting.
    EXPECT_EQ(DarkPixels(img, r.ToQRect().adjusted(2, 2, -2, -2)) > 0, true) << step.what;
  }
  EXPECT_TRUE(D.Ui.Errors.isEmpty());  // the paint's own check is silent
  // A second click unticks the box again, so the cleared batch is the only thing left to complain
  // about.
  D.Click(W().chbPrintSelectedOnly);
  D.Type(W().leCyNo, "");
  // Unlike a repaint, the refresh button reports the failing check in an error box.
  D.Click(W().sbtRefreshPreview);
  EXPECT_EQ(D.Ui.Errors, Strs({"包纱批号没填"}));
}

TEST_F(Print, SmallPreviewShowsTheGridOnly) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 3);
  // Cells of 20 x 10 pixels: too small for labels.
  W().pb->setFixedSize(80, 40);
  // Gives the window time to handle the new size before the preview rectangle is read.
  QTest::qWait(20);
  D.Click(W().sbtRefreshPreview);
  const QImage img = W().pb->grab().toImage();
  const TRect r = W().PreviewRect();
  // Paper of 100 x 25 is 4 to 1, so 80 pixels of width give 20 of height, centred in 40: top at
  // 10, bottom at 30.
  EXPECT_EQ(r, (TRect{0, 10, 80, 30}));
  EXPECT_EQ(DarkPixels(img, r.ToQRect().adjusted(1, 1, -1, -1)), 0);
  // The first column line at x = 20 and the row line at y = 10 + 10 cross here, so the grid is
  // still drawn.
  EXPECT_EQ(QColor(img.pixel(20, 20)), QColor(192, 192, 192));
}

TEST_F(Print, PreviewOfZeroPaperDoesNotFail) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 3);
  D.SetSpin(W().fePaperWidth, "0");
  D.Click(W().sbtRefreshPreview);
  // A sheet without width has no proportions to fit, so the rectangle stays empty.
  EXPECT_EQ(W().PreviewRect(), TRect{});
  // The width is restored so that the next refusal is about the height alone.
  D.SetSpin(W().fePaperWidth, "100");
  D.SetSpin(W().fePaperHeight, "0");
  D.Click(W().sbtRefreshPreview);
  EXPECT_EQ(W().PreviewRect(), TRect{});
  EXPECT_EQ(S(W().PreviewShown().Message),
            "纸张高度是0，无法打印：请在“纸张大小(毫米)”中填写高度");
  EXPECT_EQ(D.Ui.Errors.size(), 2) << "刷新预览 checks the sheet like 打印";
}

TEST_F(Print, PreviewRefreshedAfterPrinting) {
  Fill(W().rbSpindles256, true, false, true, false, 1, 3);
  D.SelectPositions({9});
  D.Click(W().chbPrintSelectedOnly);
  // Printing sets the indexes itself; no refresh is clicked before they are read.
  ClickPrint();
  // The preview took the print's own indexes: the one selected label.
  EXPECT_EQ(W().PrintIndexes(), QVector<int>{9});
  const QImage img = W().pb->grab().toImage();
  const QVector<TRect> cells = SheetCells(W().PreviewRect(), 2, 4);
  // Position 9 is drawn in the first cell, not in a cell that matches its place in the list, and
  // the next cell stays empty.
  EXPECT_GT(DarkPixels(img, cells[0].ToQRect().adjusted(2, 2, -2, -2)), 20);
  EXPECT_EQ(DarkPixels(img, cells[1].ToQRect().adjusted(2, 2, -2, -2)), 0);
}
