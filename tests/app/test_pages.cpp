// Beyond the first sheet, through the real window: paging the preview
// through the job (checked against what "打印" prints), the export to PDF
// (read back), and the alignment sheet on the test printer's PDF.
#include "app/controls.h"
#include "labels/sheet_layout.h"
#include "services/app_cfg.h"
#include "tests/app/pdf_labels.h"
#include "tests/app/window_driver.h"
#include "tests/support/test_disk.h"
#include "tests/support/test_paths.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {
// Texts are compared and streamed as UTF-8 std::string, because a failure message goes through
// std::ostream, which takes no QString.
std::string S(const QString& s) { return s.toStdString(); }

const QString kPrinter = QStringLiteral("青禾测试打印机");

// A window with a test printer chosen whose jobs go to a fresh PDF of a
// 100 x 25 mm page, as in the print tests.
class PagesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Counts the set-ups in this process, so two tests of one run never share a PDF, and a file
    // left by an earlier test can't be read as this one's print.
    static int n = 0;
    ++n;
    Pdf = TestTempDir() + QStringLiteral("/pages-print-%1.pdf").arg(n);
    FPreviewPdf = TestTempDir() + QStringLiteral("/pages-preview-%1.pdf").arg(n);
    D.PrintToPdf(Pdf, {kPrinter});
  }
  TfmMain& W() { return D.W(); }
  QString Name(int index) { return W().lbxSpindleNum->item(index)->text(); }
  // Names of the job's entries from `first` on, one per cell, "" past its end.
  QStringList JobNames(int first, int cells) {
    // PrintIndexes gives positions in the spindle list, in the order of the job; Name turns each
    // into the text a label carries.
    const QVector<int> job = W().PrintIndexes();
    QStringList out;
    // Padded with "" so the result has as many entries as the grid has cells and compares directly
    // with what Cells returns. With 20 labels, first 16 and 8 cells, it holds four names and then
    // four empty strings.
    for (int i = first; i < first + cells; ++i) out.append(i < job.size() ? Name(job[i]) : "");
    return out;
  }
  QString PageLine() { return W().lbPage->text(); }
  // What the preview shows, read back as text: the paint area rendered on a
  // PDF page of its own size, one point a pixel; the labels by cell.
  QStringList PreviewCells() {
    // An earlier preview of the same test must not be read again if this one fails to be written.
    QFile::remove(FPreviewPdf);
    {
      // The writer and the painter live in a block of their own: the painter is destroyed first,
      // then the writer, and by then the file is complete and can be read below.
      QPdfWriter pdf(FPreviewPdf);
      // At 72 dots per inch one device unit is one point, so the widget's pixels become points one
      // to one and PreviewRect can be used on the page as it is.
      pdf.setResolution(72);
      pdf.setPageSize(QPageSize(QSizeF(W().pb->width(), W().pb->height()), QPageSize::Point));
      pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
      QPainter p(&pdf);
      W().pb->render(&p);
    }
    const TPdfLabels shown(FPreviewPdf);
    EXPECT_TRUE(shown.Error().isEmpty()) << S(shown.Error());
    // A single odd entry makes the caller's comparison fail with a readable text, and no page that
    // isn't there is asked for its cells.
    if (shown.PageCount() != 1) return {QStringLiteral("no preview page")};
    // The sheet takes up only part of the paint area; the grid of cells has to be laid over this
    // rectangle, not over the whole page.
    const TRect r = W().PreviewRect();
    return shown.Cells(0, W().seLabelRows->value(), W().seLabelCols->value(),
                       QRectF(r.Left, r.Top, r.Width(), r.Height()));
  }
  void GoToSheet(int sheet) {
    // Refreshing goes back to sheet 1, so the count of clicks is right whichever sheet was
    // showing: sheet 3 takes two clicks on the next button. Sheets are counted from 1.
    D.Click(W().sbtRefreshPreview);
    for (int n = 1; n < sheet; ++n) D.Click(W().sbtNextPage);
  }

  TWindowDriver D;
  QString Pdf;

 private:
  QString FPreviewPdf;
};

QStringList Strs(std::initializer_list<const char*> list) {
  QStringList out;
  for (const char* s : list) out.append(QString::fromUtf8(s));
  return out;
}

// ---- Paging the preview ----

struct TJobCase {
  const char* name;
  int spindles;
  bool l, r, s, x;
  int startJ, endJ;
  int rows, cols;
  // Positions in the list, in the order they are selected, which need not be ascending: one case
  // selects 200, 5, 77.
  QList<int> selected;  // empty: every label of the list
  int labels;           // in the job
  // Labels divided by rows times columns, rounded up: 20 labels on 2 x 4 make 3 sheets, 24 on 3 x
  // 2 make 4.
  int sheets;           // as 打印 prints them
  QList<int> look;      // the sheets to look at
};

// GoogleTest finds this by the argument's type and shows the case's name in its messages instead
// of the bytes of the struct.
void PrintTo(const TJobCase& k, std::ostream* os) { *os << k.name; }

class PreviewPages : public PagesTest, public testing::WithParamInterface<TJobCase> {
 protected:
  QAbstractButton* Spindles(int count) {
    // Another spindle count in the table needs its own case here, as the default gives the button
    // for 256.
    switch (count) {
      case 288:
        return W().rbSpindles288;
      case 312:
        return W().rbSpindles312;
      default:
        return W().rbSpindles256;
    }
  }
};

TEST_P(PreviewPages, EachSheetAsPrinted) {
  // Each chosen sheet is compared twice: with the page that was printed for it, and with the
  // entries of the job that belong on it. The print is made first, as its page count and its cells
  // are the measure for the preview.
  const TJobCase& k = GetParam();
  D.FillCovered("12", Spindles(k.spindles), k.l, k.r, k.s, k.x, k.startJ, k.endJ);
  D.SetSpin(W().seLabelRows, QString::number(k.rows));
  D.SetSpin(W().seLabelCols, QString::number(k.cols));
  if (!k.selected.isEmpty()) {
    // The positions point into the list that FillCovered has just filled, so selecting has to come
    // after it.
    D.SelectPositions(k.selected);
    // A click toggles the box, so this counts on its being off in a new window.
    D.Click(W().chbPrintSelectedOnly);
  }
  // The test printer writes the job to Pdf, which is read back below.
  D.Click(W().sbtPrint);
  // Stops here, since after a refused print there would be no PDF to compare with.
  ASSERT_TRUE(D.Ui.Errors.isEmpty()) << S(D.Ui.Errors.join('|'));
  ASSERT_EQ(W().PrintIndexes().size(), k.labels);
  const TPdfLabels printed(Pdf);
  ASSERT_TRUE(printed.Error().isEmpty()) << S(printed.Error());
  ASSERT_EQ(printed.PageCount(), k.sheets);
  EXPECT_EQ(W().PreviewPageCount(), k.sheets);
  // Printing refreshed the preview: back on the first sheet.
  EXPECT_EQ(S(PageLine()), S(QStringLiteral("第 1 / %1 页").arg(k.sheets)));

  const int perSheet = k.rows * k.cols;
  for (int sheet : k.look) {
    // Starts from sheet 1 again for each number, so the sheets to look at need not be in order.
    GoToSheet(sheet);
    EXPECT_EQ(W().PreviewPage(), sheet);
    EXPECT_EQ(S(PageLine()), S(QStringLiteral("第 %1 / %2 页").arg(sheet).arg(k.sheets)));
    const QStringList shown = PreviewCells();
    // The same labels in the same cells as the printed page of this sheet;
    // printing sends the last sheet first.
    EXPECT_EQ(shown, printed.Cells(k.sheets - sheet, k.rows, k.cols)) << "sheet " << sheet;
    // Compared with the job as well, since preview and print could be wrong in the same way. Sheet
    // 3 on 2 x 4 starts at (3 - 1) * 8, so it shows entries 16 to 23.
    EXPECT_EQ(shown, JobNames((sheet - 1) * perSheet, perSheet)) << "sheet " << sheet;
  }
}

// The sheets looked at include the first and the last of each job. The case name becomes part of
// the test's name, where GoogleTest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PreviewPages,
    testing::Values(
        TJobCase{"labels20_selected_of_24_on_2x4", 256, true, false, true, false, 1, 3, 2, 4,
                 [] {
                   // Positions 0 to 19 of 24. On 2 x 4 they fill two sheets and leave four empty
                   // cells on the third.
                   QList<int> v;
                   for (int i = 0; i < 20; ++i) v.append(i);
                   return v;
                 }(),
                 20, 3, {1, 2, 3}},
        TJobCase{"labels24_on_3x2", 256, true, false, true, false, 1, 3, 3, 2, {}, 24, 4,
                 {1, 2, 4}},
        TJobCase{"three_selected_of_256_on_2x4", 256, true, true, true, true, 1, 8, 2, 4,
                 {200, 5, 77}, 3, 1, {1}},
        TJobCase{"labels288_on_2x4", 288, true, true, true, true, 1, 9, 2, 4, {}, 288, 36,
                 {1, 3, 36}},
        TJobCase{"labels6_on_1x1", 312, true, false, true, false, 1, 1, 1, 1, {}, 6, 6,
                 {1, 4, 6}}),
    [](const testing::TestParamInfo<TJobCase>& i) { return std::string(i.param.name); });

TEST_F(PagesTest, OpensOnTheFirstSheetAndRefreshReturnsToIt) {
  // Checked before anything is filled in: with an empty job both numbers are 0, not "1 of 1" with
  // an empty sheet.
  EXPECT_EQ(S(PageLine()), "第 0 / 0 页") << "no labels, no sheets";
  EXPECT_FALSE(W().sbtPrevPage->isEnabled());
  EXPECT_FALSE(W().sbtNextPage->isEnabled());
  D.FillCovered("12", W().rbSpindles256, true, false, true, false, 1, 3);  // 24 labels
  D.Click(W().sbtRefreshPreview);
  EXPECT_EQ(S(PageLine()), "第 1 / 3 页");
  // The grid is still the window's initial 2 x 4, so one sheet takes 8 entries.
  EXPECT_EQ(PreviewCells(), JobNames(0, 8));
  D.Click(W().sbtNextPage);
  D.Click(W().sbtNextPage);
  EXPECT_EQ(W().PreviewPage(), 3);
  // From the last sheet, so that a refresh that kept the page would be noticed.
  D.Click(W().sbtRefreshPreview);
  EXPECT_EQ(W().PreviewPage(), 1);
  EXPECT_EQ(S(PageLine()), "第 1 / 3 页");
  EXPECT_EQ(PreviewCells(), JobNames(0, 8));
}

TEST_F(PagesTest, ButtonsStopAtBothEnds) {
  D.FillCovered("12", W().rbSpindles256, true, false, true, false, 1, 3);
  D.Click(W().sbtRefreshPreview);
  EXPECT_FALSE(W().sbtPrevPage->isEnabled());
  EXPECT_TRUE(W().sbtNextPage->isEnabled());
  // The button is disabled on sheet 1, so this click must change nothing.
  D.Click(W().sbtPrevPage);
  EXPECT_EQ(W().PreviewPage(), 1);
  // Two clicks reach the last sheet; the other three must have no effect.
  for (int i = 0; i < 5; ++i) D.Click(W().sbtNextPage);
  EXPECT_EQ(W().PreviewPage(), 3);
  EXPECT_EQ(S(PageLine()), "第 3 / 3 页");
  EXPECT_TRUE(W().sbtPrevPage->isEnabled());
  EXPECT_FALSE(W().sbtNextPage->isEnabled());
  // The last sheet is short: entries 16 to 23 of 24 fill it.
  EXPECT_EQ(PreviewCells(), JobNames(16, 8));
  // Even a page asked for beyond the job shows its last sheet.
  W().ShowPreviewPage(99);
  EXPECT_EQ(W().PreviewPage(), 3);
  // The number is held within the job at the lower end too: -2 becomes 1.
  W().ShowPreviewPage(-2);
  EXPECT_EQ(W().PreviewPage(), 1);
}

TEST_F(PagesTest, PageKeysTurnPagesWhileThePreviewHasTheFocus) {
  D.FillCovered("12", W().rbSpindles256, true, false, true, false, 1, 3);
  D.Click(W().sbtRefreshPreview);
  // Keys meant for another control leave the preview alone.
  QTest::keyClick(W().leCyNo, Qt::Key_PageDown);
  EXPECT_EQ(W().PreviewPage(), 1);
  // The focus comes from a real click into the paint area, not from setFocus, so the test also
  // covers how an operator gets there.
  QTest::mouseClick(W().pb, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(W().pb->hasFocus()) << "a click gives the preview the focus";
  // Each key starts from the page the one before it reached, so the order matters. The second
  // PageDown on 3 and the PageUp on 1 show that the keys stop at the ends and do not wrap round.
  struct {
    Qt::Key key;
    int page;
  } steps[] = {{Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 3}, {Qt::Key_PageDown, 3},
               {Qt::Key_PageUp, 2},   {Qt::Key_Home, 1},     {Qt::Key_PageUp, 1},
               {Qt::Key_End, 3}};
  for (const auto& step : steps) {
    QTest::keyClick(W().pb, step.key);
    EXPECT_EQ(W().PreviewPage(), step.page) << "after key " << step.key;
  }
  EXPECT_EQ(PreviewCells(), JobNames(16, 8));
}

TEST_F(PagesTest, AShrunkJobBringsThePageBack) {
  D.FillCovered("12", W().rbSpindles256, true, false, true, false, 1, 3);
  D.Click(W().sbtRefreshPreview);
  D.Click(W().sbtNextPage);
  D.Click(W().sbtNextPage);
  // Without starting on the last sheet the shrinking below would prove nothing.
  ASSERT_EQ(W().PreviewPage(), 3);
  // Two labels fit on one sheet, so sheet 3 no longer exists once only the selected ones are
  // printed.
  D.SelectPositions({4, 9});
  D.Click(W().chbPrintSelectedOnly);
  W().pb->repaint();  // what the area shows when it is next painted
  EXPECT_EQ(S(PageLine()), "第 1 / 1 页");
  // The two selected labels fill the first cells in list order and the other six stay empty.
  EXPECT_EQ(PreviewCells(), (QStringList{Name(4), Name(9), "", "", "", "", "", ""}));
}

// The preview follows the job: after each change of what "打印" would print
// the page line and the first label the preview drew are the job's own,
// without "刷新预览" (which still goes back to sheet 1). Steps in order, each
// on the window the previous one left.
TEST_F(PagesTest, PreviewFollowsEveryChangeOfTheJob) {
  // One change and what the window must show after it. The page line counts sheets of the job as
  // it then is: 288 labels make 36 sheets on 2 x 4, 72 on 2 x 2 and 144 on 1 x 2.
  struct TStep {
    const char* what;
    std::function<void()> change;
    const char* pageLine;
    // A function rather than a text, because the table is built while the list is still empty; the
    // name is read when the step is checked.
    std::function<QString()> first;  // the first label drawn; "" for the grid alone
    const char* batch;
  };
  TWindowDriver& d = D;
  TfmMain& w = W();
  // The position is captured by value, since the parameter is gone once the outer lambda has
  // returned; the window is captured by reference and outlives the table.
  auto item = [&w](int i) { return [&w, i] { return w.lbxSpindleNum->item(i)->text(); }; };
  auto none = [] { return QString(); };
  // The grid stays at 1 x 2 from the third step on, so sheet 2 begins with entry 2 of the job. For
  // the whole list that is item 2; with only 3, 40 and 100 selected it is item 100, alone on the
  // second of two sheets. Steps that leave the job long enough keep the sheet, also across a
  // reason shown in between.
  const TStep steps[] = {
      {"machine 12 filled", [&] { d.FillCovered("12", w.rbSpindles288, true, true, true, true, 1, 9); },
       "第 1 / 36 页", item(0), "K1234"},
      {"columns 4 to 2", [&] { d.SetSpin(w.seLabelCols, "2"); }, "第 1 / 72 页", item(0), "K1234"},
      {"rows 2 to 1", [&] { d.SetSpin(w.seLabelRows, "1"); }, "第 1 / 144 页", item(0), "K1234"},
      {"paper height", [&] { d.SetSpin(w.fePaperHeight, "30"); }, "第 1 / 144 页", item(0), "K1234"},
      {"next sheet", [&] { d.Click(w.sbtNextPage); }, "第 2 / 144 页", item(2), "K1234"},
      {"three selected", [&] { d.SelectPositions({3, 40, 100}); }, "第 2 / 144 页", item(2), "K1234"},
      {"only the selected", [&] { d.Click(w.chbPrintSelectedOnly); }, "第 2 / 2 页", item(100),
       "K1234"},
      {"batch typed", [&] { d.Type(w.leCyNo, "K9999"); }, "第 2 / 2 页", item(100), "K9999"},
      // A reason in place of the labels: no sheet to page through.
      {"spec cleared", [&] { d.Type(w.leCySpec, ""); }, "第 0 / 0 页", none, ""},
      {"spec typed", [&] { d.Type(w.leCySpec, "20D/70D"); }, "第 2 / 2 页", item(100), "K9999"},
      {"all labels again", [&] { d.Click(w.chbPrintSelectedOnly); }, "第 2 / 144 页", item(2),
       "K9999"},
      {"refresh", [&] { d.Click(w.sbtRefreshPreview); }, "第 1 / 144 页", item(0), "K9999"},
      {"number cleared", [&] { d.Type(w.leBFMachineNum, ""); }, "第 0 / 0 页", none, ""},
      {"rewound page", [&] { d.ClickTab(1); }, "第 0 / 0 页", none, ""},
      {"DT 5 of a second rewinding",
       [&] {
         // The rewinder's 60 labels make 30 sheets on the 1 x 2 grid left by the earlier steps.
         d.Click(w.rbx2ndRewind);
         d.Click(w.rgbDirs->Button(1));
         d.Type(w.leRewindMachineNum, "5");
       },
       "第 1 / 30 页", item(0), "K9999"},
  };
  for (const TStep& step : steps) {
    step.change();
    // Lets the repaint that the change asked for take place; PreviewShown tells what was drawn,
    // not what the fields hold.
    QCoreApplication::processEvents();
    EXPECT_EQ(S(PageLine()), step.pageLine) << step.what;
    EXPECT_EQ(S(W().PreviewShown().FirstPosition), S(step.first())) << step.what;
    EXPECT_EQ(S(W().PreviewShown().CyNo), step.batch) << step.what;
  }
  // The steps compare the preview with the list; this fixed name shows that the list itself holds
  // the labels of machine 5.
  EXPECT_EQ(S(W().PreviewShown().FirstPosition), "D0501");
  EXPECT_TRUE(D.Ui.Errors.isEmpty()) << S(D.Ui.Errors.join('|'));
}

// While the preview shows a reason instead of labels, the page line shows no
// sheet and neither button pages; the sheet the operator was on comes back
// with the labels.
TEST_F(PagesTest, AReasonInThePreviewShowsNoPage) {
  D.FillCovered("12", W().rbSpindles288, true, true, true, true, 1, 9);
  // A sheet with neighbours on both sides: here both buttons are enabled, so finding them disabled
  // later can only come from the reason.
  GoToSheet(2);
  ASSERT_EQ(S(PageLine()), "第 2 / 36 页");
  // Each undo has to restore the window fully, since the next case starts from sheet 2 of the same
  // 36. TypeOnly leaves the new number without the Enter key, which is what the second reason asks
  // for.
  struct {
    const char* what;
    std::function<void()> change, undo;
    const char* reason;
  } cases[] = {
      {"batch cleared", [&] { D.Type(W().leCyNo, ""); }, [&] { D.Type(W().leCyNo, "K1234"); },
       "包纱批号没填"},
      {"number typed, not taken", [&] { D.TypeOnly(W().leBFMachineNum, "13"); },
       [&] { D.TypeOnly(W().leBFMachineNum, "12"); }, "包覆机台号改了，请按回车键确认"},
      {"paper width 0", [&] { D.SetSpin(W().fePaperWidth, "0"); },
       [&] { D.SetSpin(W().fePaperWidth, "100"); },
       "纸张宽度是0，无法打印：请在“纸张大小(毫米)”中填写宽度"},
  };
  for (const auto& c : cases) {
    c.change();
    QCoreApplication::processEvents();
    // Paints at once, so the message and the page line are read from a preview that has seen the
    // change.
    W().pb->repaint();
    EXPECT_EQ(S(W().PreviewShown().Message), c.reason) << c.what;
    EXPECT_EQ(S(PageLine()), "第 0 / 0 页") << c.what;
    EXPECT_FALSE(W().sbtPrevPage->isEnabled()) << c.what;
    EXPECT_FALSE(W().sbtNextPage->isEnabled()) << c.what;
    // The keys reach the paint area by another way than the buttons, so disabling the buttons
    // alone would not stop them.
    QTest::keyClick(W().pb, Qt::Key_PageDown);
    EXPECT_EQ(S(PageLine()), "第 0 / 0 页") << c.what << ": no key pages either";
    c.undo();
    QCoreApplication::processEvents();
    W().pb->repaint();
    EXPECT_EQ(S(PageLine()), "第 2 / 36 页") << c.what;
    EXPECT_TRUE(W().sbtPrevPage->isEnabled()) << c.what;
    EXPECT_TRUE(W().sbtNextPage->isEnabled()) << c.what;
    // Sheet 2 on 2 x 4 holds entries 8 to 15: the sheet is remembered while the reason is showing,
    // not set back to 1.
    EXPECT_EQ(PreviewCells(), JobNames(8, 8)) << c.what;
  }
}

// BF 12 looked up, DT 5 on the rewound page, back to the covered page: 打印
// prints BF 12's 288 labels, not the rewinder's 60.
TEST_F(PagesTest, PrintAfterAPageChangeIsTheActivePagesJob) {
  D.FillCovered("12", W().rbSpindles288, true, true, true, true, 1, 9);
  // Kept now, because looking up a machine on the other page changes what the window has to print.
  const QStringList machine12 = D.Positions();
  D.ClickTab(1);
  TypeAndEnter(W().leRewindMachineNum, "5");
  D.ClickTab(0);
  // The key goes to the window itself and not to a button, so the shortcut has to find its way to
  // printing as it does for an operator.
  QTest::keyClick(W().windowHandle(), Qt::Key_P, Qt::ControlModifier);
  // The shortcut may be handled after keyClick has returned, so the file is waited for, five
  // seconds at most.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(Pdf); }, 5000));
  const TPdfLabels printed(Pdf);
  ASSERT_TRUE(printed.Error().isEmpty()) << S(printed.Error());
  ASSERT_EQ(printed.PageCount(), 36);
  QStringList labels;
  // Empty cells are left out, so only real labels are collected.
  for (int page = 0; page < printed.PageCount(); ++page)
    for (const QString& cell : printed.Cells(page, 2, 4))
      if (!cell.isEmpty()) labels.append(cell);
  // Both lists are sorted because the last sheet is printed first. Sorting keeps duplicates, so a
  // label printed twice or left out still makes the lists differ.
  labels.sort();
  QStringList expected = machine12;
  expected.sort();
  EXPECT_EQ(labels, expected);
}

// The operator's view of sheet 3 of one machine's 36, kept for a person to
// look at (build/artefacts).
TEST_F(PagesTest, WindowOnSheet3Of36) {
  D.FillCovered("12", W().rbSpindles288, true, true, true, true, 1, 9);
  ASSERT_EQ(W().lbxSpindleNum->count(), 288);
  GoToSheet(3);
  EXPECT_EQ(S(PageLine()), "第 3 / 36 页");
  EXPECT_EQ(PreviewCells(), JobNames(16, 8));
  // Goes to the build tree, not to the test's temporary folder. The name is fixed, so a later run
  // replaces the picture.
  const QString folder = QStringLiteral(QINGHE_BINARY_DIR "/artefacts");
  QDir().mkpath(folder);
  EXPECT_TRUE(W().grab().save(folder + "/preview-sheet-3-of-36.png"));
}

// ---- Export to PDF ----

class ExportTest : public PagesTest {
 protected:
  void SetUp() override {
    // GoogleTest calls only the SetUp of the most derived class, so the base's is called by hand;
    // it sets up the test printer that some export tests compare with.
    PagesTest::SetUp();
    static int n = 0;
    // Each test gets an empty folder of its own, which lets FolderFiles be compared with an exact
    // list.
    Folder = TestTempDir() + QStringLiteral("/export-%1").arg(++n);
    QDir().mkpath(Folder);
    Target = Folder + "/labels.pdf";
    // Stands in for the save dialog and answers with Target as it is when the dialog is asked for.
    // Tests replace it to cancel or to choose another path; an empty answer means cancelled.
    D.Ui.OnSaveFile = [this](const QString&) { return Target; };
  }
  void Export() { D.Click(W().sbtExportPdf); }
  // Hidden files are listed too, so that a temporary file with a leading dot is noticed. Folders
  // are not listed.
  QStringList FolderFiles() { return QDir(Folder).entryList(QDir::Files | QDir::Hidden); }

  QString Folder, Target;
};

TEST_F(ExportTest, OnePagePerSheetInReadingOrder) {
  D.FillCovered("12", W().rbSpindles256, true, false, true, false, 1, 3);
  QList<int> first20;
  for (int i = 0; i < 20; ++i) first20.append(i);
  D.SelectPositions(first20);
  D.Click(W().chbPrintSelectedOnly);
  Export();
  EXPECT_TRUE(D.Ui.Errors.isEmpty()) << S(D.Ui.Errors.join('|'));
  EXPECT_TRUE(D.Ui.Infos.isEmpty()) << S(D.Ui.Infos.join('|'));
  // The busy sign was shown once, and the depth of 0 below says it was also taken down again.
  EXPECT_EQ(D.Ui.BusyShownCount, 1);
  EXPECT_EQ(D.Ui.BusyDepth(), 0);
  EXPECT_EQ(FolderFiles(), QStringList{"labels.pdf"});
  const TPdfLabels pdf(Target);
  ASSERT_TRUE(pdf.Error().isEmpty()) << S(pdf.Error());
  ASSERT_EQ(pdf.PageCount(), 3);
  for (int page = 0; page < 3; ++page) {
    // 100 x 25 mm, in the whole points the PDF engine gives a page.
    EXPECT_NEAR(pdf.Page(page).Width, 100 / 25.4 * 72, 0.5);
    EXPECT_NEAR(pdf.Page(page).Height, 25 / 25.4 * 72, 0.5);
    // Page 0 is sheet 1 here, unlike in a print, where the last sheet comes first.
    EXPECT_EQ(pdf.Cells(page, 2, 4), JobNames(page * 8, 8)) << "page " << page + 1;
  }
  // Checked before the click on 打印 below, so that only the export can have touched the settings.
  EXPECT_FALSE(AppConfig->Modified()) << "only 打印 saves the sheet settings";
  // Each label where 打印 puts it on a sheet without offsets.
  D.Click(W().sbtPrint);
  const TPdfLabels printed(Pdf);
  ASSERT_EQ(printed.PageCount(), 3);
  for (int i = 0; i < 8; ++i) {
    // The label's first line as one word of the PDF: the spindle name, then the date.
    const QString line = Name(i) + "@240301";
    const auto* a = pdf.FindWord(0, line);
    // The same sheet is page 0 of the export but page 2 of the three printed ones.
    const auto* b = printed.FindWord(2, line);
    ASSERT_TRUE(a && b) << S(line);
    // One point, about a third of a millimetre, is allowed between the two outputs.
    EXPECT_NEAR(a->XMin, b->XMin, 1.0) << S(line);
    EXPECT_NEAR(a->YMin, b->YMin, 1.0) << S(line);
  }
  // The whole label is there, the Chinese as text.
  const QString text = pdf.Text(0);
  // Looked up in the text read back from the PDF, so characters drawn as mere outlines would not
  // be found.
  for (const char* word : {"澜岳", "VLK", "20D-70D", "K1234", "S捻", "半光", "有光", "检①"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word << " in " << S(text);
}

struct TPaperCase {
  const char* name;
  // Width and height in millimetres are kept as text because SetSpin types them in; the test turns
  // them into numbers for its own reckoning.
  const char* width;
  const char* height;
  int rows, cols;
  // For the 6 labels the test fills in: one page on 2 x 4 and on 3 x 2, six on 1 x 1, two on 2 x
  // 2.
  int pages;
};

void PrintTo(const TPaperCase& k, std::ostream* os) { *os << k.name; }

class ExportPaper : public ExportTest, public testing::WithParamInterface<TPaperCase> {};

TEST_P(ExportPaper, PageIsTheLabelSheet) {
  const TPaperCase& k = GetParam();
  D.FillCovered("12", W().rbSpindles312, true, false, true, false, 1, 1);  // 6 labels
  D.SetSpin(W().fePaperWidth, k.width);
  D.SetSpin(W().fePaperHeight, k.height);
  D.SetSpin(W().seLabelRows, QString::number(k.rows));
  D.SetSpin(W().seLabelCols, QString::number(k.cols));
  Export();
  ASSERT_TRUE(D.Ui.Errors.isEmpty()) << S(D.Ui.Errors.join('|'));
  const TPdfLabels pdf(Target);
  ASSERT_EQ(pdf.PageCount(), k.pages);
  // Millimetres become points by dividing by 25.4 and multiplying by 72: a width of 62.5 mm is
  // about 177.2 points. The half point allowed below covers the rounding to whole points.
  const double w = QString(k.width).toDouble(), h = QString(k.height).toDouble();
  const int perSheet = k.rows * k.cols;
  for (int page = 0; page < k.pages; ++page) {
    EXPECT_NEAR(pdf.Page(page).Width, w / 25.4 * 72, 0.5);
    EXPECT_NEAR(pdf.Page(page).Height, h / 25.4 * 72, 0.5);
    EXPECT_EQ(pdf.Cells(page, k.rows, k.cols), JobNames(page * perSheet, perSheet))
        << "page " << page + 1;
  }
}

// The papers cover the usual label sheet, a width with a fraction, a square with one label a page
// and a full A4 page.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportPaper,
    testing::Values(TPaperCase{"paper_100x25_2x4", "100", "25", 2, 4, 1},
                    TPaperCase{"paper_62_5x30_3x2", "62.5", "30", 3, 2, 1},
                    TPaperCase{"paper_40x40_1x1", "40", "40", 1, 1, 6},
                    TPaperCase{"paper_210x297_2x2", "210", "297", 2, 2, 2}),
    [](const testing::TestParamInfo<TPaperCase>& i) { return std::string(i.param.name); });

TEST_F(ExportTest, OffsetsDoNotMoveTheExportedSheet) {
  D.FillCovered("12", W().rbSpindles256, true, false, true, false, 1, 1);
  Export();
  // Read before the second export, which writes to the same path.
  const TPdfLabels plain(Target);
  D.SetSpin(W().feOffsetLeft, "10");
  D.SetSpin(W().feOffsetTop, "-1.5");
  Export();
  const TPdfLabels shifted(Target);
  ASSERT_EQ(plain.PageCount(), 1);
  ASSERT_EQ(shifted.PageCount(), 1);
  const QString line = Name(0) + "@240301";
  const auto* a = plain.FindWord(0, line);
  const auto* b = shifted.FindWord(0, line);
  ASSERT_TRUE(a && b);
  // The left offset of 10 mm would move the word by about 28 points and the top one of -1.5 mm by
  // about 4, far more than the hundredth allowed.
  EXPECT_NEAR(a->XMin, b->XMin, 0.01);
  EXPECT_NEAR(a->YMin, b->YMin, 0.01);
}

TEST_F(ExportTest, SuggestedFileNameFromMachineAndDate) {
  D.FillCovered("12", W().rbSpindles256, true, false, true, false, 1, 1);
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The suggestion falls back to the home folder when the documents folder is missing, so it has
  // to exist for the names expected here.
  QDir().mkpath(docs);
  D.Ui.OnSaveFile = [](const QString&) { return QString(); };  // cancelled
  Export();
  EXPECT_EQ(D.Ui.SaveSuggested, QStringList{QDir(docs).filePath("BF12_20240301.pdf")});
  EXPECT_TRUE(D.Ui.Errors.isEmpty());
  // After a cancelled dialog nothing is written, so the busy sign must not have appeared either.
  EXPECT_EQ(D.Ui.BusyShownCount, 0);
  EXPECT_TRUE(FolderFiles().isEmpty());

  // The prefix and the number come from the active page: BF on page 0, DT on page 1. Without a
  // number a general word takes their place. The slash and the colon of "1/2:3" each become an
  // underscore.
  struct {
    const char* name;
    int page;
    const char* machine;
    const char* file;
  } cases[] = {
      {"covering_machine", 0, "12", "BF12_20240301.pdf"},
      {"sample_run", 0, "打样3", "BF打样3_20240301.pdf"},
      {"rewinding_machine", 1, "5", "DT5_20240301.pdf"},
      {"no_number", 1, "", "标签_20240301.pdf"},
      {"characters_no_file_takes", 0, "1/2:3", "BF1_2_3_20240301.pdf"},
  };
  for (const auto& c : cases) {
    W().pcLabelType->setCurrentIndex(c.page);
    (c.page == 0 ? W().leBFMachineNum : W().leRewindMachineNum)
        ->setText(QString::fromUtf8(c.machine));
    // Asked of the window directly, so no dialog and no export are needed for each name.
    EXPECT_EQ(S(W().ExportPdfSuggestion()), S(QDir(docs).filePath(QString::fromUtf8(c.file))))
        << c.name;
  }
}

// The save dialog opens in the documents folder, else in the home folder;
// never in the program's working folder, where a dialog asked for a missing
// folder would open.
TEST_F(ExportTest, OpensInTheDocumentsFolderElseTheHomeFolder) {
  D.FillCovered("12", W().rbSpindles256, true, false, true, false, 1, 1);
  // Kept so that both can be put back; the test points the process to a home folder without a
  // documents folder.
  const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
  const QString fresh = Folder + "/home";
  QDir().mkpath(fresh);
  qputenv("HOME", fresh.toUtf8());
  qputenv("XDG_CONFIG_HOME", (fresh + "/.config").toUtf8());  // no user-dirs.dirs
  // Only the folder matters here; absolutePath drops the file name.
  const QString withoutDocs = QFileInfo(W().ExportPdfSuggestion()).absolutePath();
  // Once the folder exists the next suggestion has to use it, so the choice is made anew at each
  // call.
  QDir().mkpath(fresh + "/Documents");
  const QString withDocs = QFileInfo(W().ExportPdfSuggestion()).absolutePath();
  // Put back before the checks, so the rest of the process works with the real environment again.
  qputenv("HOME", home);
  qputenv("XDG_CONFIG_HOME", config);
  // qgetenv returns an empty value for a variable that is not set, and the line above would leave
  // it set but empty.
  if (config.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(S(withoutDocs), S(fresh));
  EXPECT_EQ(S(withDocs), S(fresh + "/Documents"));
}

// What was done is said in the status line.
TEST_F(ExportTest, StatusLineSaysWhatWasSentAndExported) {
  D.FillCovered("12", W().rbSpindles288, true, true, true, true, 1, 9);
  D.Click(W().sbtPrint);
  EXPECT_EQ(S(W().StatusText()), S(QStringLiteral("已发送 36 页（288 个标签）到 %1").arg(kPrinter)));
  Export();
  // The status line gives the path with the platform's own separators, so the expected text is
  // converted in the same way.
  EXPECT_EQ(S(W().StatusText()), S(QStringLiteral("已导出 36 页（288 个标签）：%1")
                                       .arg(QDir::toNativeSeparators(Target))));
  // Three labels fit on one 2 x 4 sheet, so both numbers in the line have to change with the job.
  D.SelectPositions({3, 40, 100});
  D.Click(W().chbPrintSelectedOnly);
  D.Click(W().sbtPrint);
  EXPECT_EQ(S(W().StatusText()), S(QStringLiteral("已发送 1 页（3 个标签）到 %1").arg(kPrinter)));
}

TEST_F(ExportTest, NextSuggestionIsInTheFolderLastExportedTo) {
  D.FillCovered("12", W().rbSpindles256, true, false, true, false, 1, 1);
  Export();
  ASSERT_TRUE(QFile::exists(Target));
  // Only the folder is remembered: the name is made from machine and date again, not taken from
  // the "labels.pdf" just written.
  EXPECT_EQ(S(W().ExportPdfSuggestion()), S(Folder + "/BF12_20240301.pdf"));
}

TEST_F(ExportTest, NameWithoutSuffixGetsPdf) {
  D.FillCovered("12", W().rbSpindles256, true, false, true, false, 1, 1);
  D.Ui.OnSaveFile = [this](const QString&) { return Folder + "/labels"; };
  Export();
  // An exact list, so a file under the name without the suffix would be noticed as well.
  EXPECT_EQ(FolderFiles(), QStringList{"labels.pdf"});
}

TEST_F(ExportTest, OlderFileIsReplacedWhole) {
  D.FillCovered("12", W().rbSpindles256, true, false, true, false, 1, 1);
  {
    QFile old(Target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // A long run of one letter is easy to find again if the new PDF were written over the start of
    // the old file without cutting off the rest.
    old.write(QByteArray(200000, 'x'));
  }
  Export();
  EXPECT_TRUE(D.Ui.Errors.isEmpty()) << S(D.Ui.Errors.join('|'));
  EXPECT_EQ(FolderFiles(), QStringList{"labels.pdf"});
  QFile f(Target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF-"));
  EXPECT_FALSE(bytes.contains(QByteArray(100, 'x'))) << "nothing of the old file is left";
  // Beyond the first bytes, the file has to be readable as a PDF with the one sheet of this job.
  EXPECT_EQ(TPdfLabels(Target).PageCount(), 1);
}

TEST_F(ExportTest, FailedWriteLeavesNoFileAndSaysSo) {
  D.FillCovered("12", W().rbSpindles256, true, false, true, false, 1, 1);
  const QString plainFile = Folder + "/a-file";
  {
    QFile f(plainFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QDir().mkpath(Folder + "/locked");
  // Readable and open to enter but not writable, so creating a file in it fails. The last line of
  // the test gives the right to write back.
  QFile::setPermissions(Folder + "/locked", QFile::ReadOwner | QFile::ExeOwner);
  QDir().mkpath(Folder + "/taken.pdf");
  // Four ways for a path to fail: below a plain file, on the name of a folder, in a folder that
  // does not exist and in one that can't be written to.
  struct {
    const char* name;
    QString path;
    bool rootWrites;  // root writes into a read-only folder all the same
  } cases[] = {
      {"folder_is_a_file", plainFile + "/labels.pdf", false},
      {"name_is_a_folder", Folder + "/taken.pdf", false},
      {"missing_folder", Folder + "/no/such/folder/labels.pdf", false},
      {"read_only_folder", Folder + "/locked/labels.pdf", true},
  };
  for (const auto& c : cases) {
    if (c.rootWrites && geteuid() == 0) continue;
    // Drops the errors of the previous case, so that the count of 1 below is this case's own.
    D.Ui.Clear();
    const QString path = c.path;
    D.Ui.OnSaveFile = [path](const QString&) { return path; };
    Export();
    ASSERT_EQ(D.Ui.Errors.size(), 1) << c.name;
    EXPECT_TRUE(D.Ui.Errors[0].startsWith(QStringLiteral("导出PDF失败")))
        << c.name << ": " << S(D.Ui.Errors[0]);
    EXPECT_TRUE(D.Ui.Errors[0].contains(QDir::toNativeSeparators(path)))
        << c.name << ": " << S(D.Ui.Errors[0]);
    // Asks for a file and not for mere existence, since "taken.pdf" exists as a folder and stays.
    EXPECT_FALSE(QFileInfo(path).isFile()) << c.name;
    EXPECT_EQ(D.Ui.BusyDepth(), 0) << c.name;
  }
  // Nothing else appeared beside the targets, no temporary file either.
  EXPECT_EQ(FolderFiles(), QStringList{"a-file"});
  EXPECT_TRUE(QDir(Folder + "/locked").entryList(QDir::Files | QDir::Hidden).isEmpty());
  // Without the right to write, the folder's contents could not be removed or changed later.
  QFile::setPermissions(Folder + "/locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// One window at a time: each driver owns the configuration store and the
// seam while it lives.
TEST(Export, SameChecksAsPrintingButNoPrinter) {
  const QString target = TestTempDir() + "/checks.pdf";
  // Each refusal is either an error or an information, and both lists are compared in full, so a
  // message of the wrong kind or one too many fails the case.
  struct {
    const char* name;
    // Takes the driver as an argument because the window is only created in the loop, after the
    // table.
    std::function<void(TWindowDriver&)> make;
    QStringList errors, infos;
  } cases[] = {
      {"batch_missing",
       [](TWindowDriver& d) {
         d.FillCovered("12", d.W().rbSpindles256, true, false, true, false, 1, 1);
         d.Type(d.W().leCyNo, "");
       },
       Strs({"包纱批号没填"}),
       {}},
      {"nothing_in_the_list",
       [](TWindowDriver& d) {
         d.FillCovered("12", d.W().rbSpindles256, false, false, false, false, 1, 1);
       },
       {},
       Strs({"没有要打印的标签"})},
      {"nothing_selected",
       [](TWindowDriver& d) {
         d.FillCovered("12", d.W().rbSpindles256, true, false, true, false, 1, 1);
         // The option is on but no label is selected, which gets another message than an empty
         // list does.
         d.Click(d.W().chbPrintSelectedOnly);
       },
       {},
       Strs({"没有选中要打印的标签"})},
      {"zero_paper",
       [](TWindowDriver& d) {
         d.FillCovered("12", d.W().rbSpindles256, true, false, true, false, 1, 1);
         d.SetSpin(d.W().fePaperHeight, "0");
       },
       Strs({"纸张高度是0，无法打印：请在“纸张大小(毫米)”中填写高度"}),
       {}},
  };
  for (const auto& c : cases) {
    // A new window for each case, destroyed at the end of the turn before the next one is made.
    TWindowDriver d;
    d.Ui.OnSaveFile = [&](const QString&) { return target; };
    c.make(d);
    d.Click(d.W().sbtExportPdf);
    EXPECT_EQ(d.Ui.Errors, c.errors) << c.name;
    EXPECT_EQ(d.Ui.Infos, c.infos) << c.name;
    EXPECT_TRUE(d.Ui.SaveSuggested.isEmpty()) << c.name << ": no dialog before the checks pass";
    // Also needed for the end of the test, which exports to the same path: the file read there
    // must be the one written there.
    EXPECT_FALSE(QFile::exists(target)) << c.name;
  }
  // No printer installed, none chosen: the export does not need one.
  TWindowDriver d;
  d.Ui.OnSaveFile = [&](const QString&) { return target; };
  // Done before exporting, so a check for a printer would have nothing to find and would show a
  // message.
  d.W().cbxPrinters->clear();
  d.FillCovered("12", d.W().rbSpindles256, true, false, true, false, 1, 1);
  d.Click(d.W().sbtExportPdf);
  EXPECT_TRUE(d.Ui.Errors.isEmpty()) << S(d.Ui.Errors.join('|'));
  EXPECT_TRUE(d.Ui.Infos.isEmpty()) << S(d.Ui.Infos.join('|'));
  EXPECT_EQ(TPdfLabels(target).PageCount(), 1);
}

// ---- The alignment sheet on the test printer ----

TEST_F(PagesTest, AlignmentSheetNeedsNoEntriesAndCarriesTheOffsets) {
  // Nothing filled in: the sheet has no labels to check.
  D.SetSpin(W().feOffsetTop, "3.5");
  D.SetSpin(W().feOffsetLeft, "12.5");
  D.Click(W().sbtPrintAlignment);
  EXPECT_TRUE(D.Ui.Errors.isEmpty()) << S(D.Ui.Errors.join('|'));
  EXPECT_TRUE(D.Ui.Infos.isEmpty()) << S(D.Ui.Infos.join('|'));
  // Shown once and taken down again, as for an export.
  EXPECT_EQ(D.Ui.BusyShownCount, 1);
  EXPECT_EQ(D.Ui.BusyDepth(), 0);
  const TPdfLabels pdf(Pdf);
  ASSERT_TRUE(pdf.Error().isEmpty()) << S(pdf.Error());
  ASSERT_EQ(pdf.PageCount(), 1);
  // Written small inside the first cell, which starts where the offsets put
  // the sheet: 12.5 mm across, 3.5 mm down, a quarter of 100 mm wide and
  // half of 25 mm high.
  const QRectF firstCell(12.5 / 25.4 * 72, 3.5 / 25.4 * 72, 25 / 25.4 * 72, 12.5 / 25.4 * 72);
  for (const char* value : {"3.5", "12.5"}) {
    const auto* w = pdf.FindWord(0, value);
    // FindWord gives null for a missing word, so the test has to stop before the pointer is used.
    ASSERT_NE(w, nullptr) << value << " in " << S(pdf.Text(0));
    EXPECT_TRUE(firstCell.contains(QRectF(w->XMin, w->YMin, w->XMax - w->XMin, w->YMax - w->YMin)))
        << value;
    // Less than 3 mm high, about 8.5 points.
    EXPECT_LT(w->YMax - w->YMin, 3 / 25.4 * 72) << "small text";
  }
  EXPECT_TRUE(pdf.Text(0).contains(QStringLiteral("打印起点"))) << S(pdf.Text(0));
  EXPECT_FALSE(AppConfig->Modified()) << "only 打印 saves the sheet settings";
}

TEST(AlignmentSheet, AsksForAPrinterFirst) {
  const QString pdf = TestTempDir() + "/alignment-refused.pdf";
  // Two states with their own messages: no printer in the list at all, and a list with a printer
  // but none chosen.
  struct {
    const char* name;
    std::function<void(TfmMain&)> make;
    const char* info;
  } cases[] = {
      {"none_installed", [](TfmMain& w) { w.cbxPrinters->clear(); }, "系统没有安装打印机"},
      {"none_chosen", [](TfmMain& w) { w.cbxPrinters->setCurrentIndex(-1); }, "请选择打印机"},
  };
  for (const auto& c : cases) {
    TWindowDriver d;
    // The way to a PDF is set up although nothing should be printed, so that a sheet sent by
    // mistake would leave a file for the check below.
    d.PrintToPdf(pdf, {kPrinter});
    c.make(d.W());
    d.Click(d.W().sbtPrintAlignment);
    EXPECT_EQ(d.Ui.Infos, Strs({c.info})) << c.name;
    EXPECT_FALSE(QFile::exists(pdf)) << c.name;
    EXPECT_EQ(d.Ui.BusyShownCount, 0) << c.name;
  }
}
}  // namespace

// A disk that fills up half-way: an older export of that name stays whole and
// no cut file takes its place.
TEST_F(ExportTest, FullDiskKeepsTheOlderFileAndSaysSo) {
  D.FillCovered("12", W().rbSpindles288, true, true, true, true, 1, 9);
  // How big the export is, written once where there is room.
  const QString roomy = Folder + "/roomy.pdf";
  D.Ui.OnSaveFile = [roomy](const QString&) { return roomy; };
  Export();
  // The size of this very job, from which the limit below is worked out; nothing in the window is
  // changed between the two exports.
  const qint64 size = QFileInfo(roomy).size();
  ASSERT_GT(size, 1000);
  // Removed so that the folder's list at the end holds the older export alone.
  QFile::remove(roomy);

  const QString path = Folder + "/BF12_20240301.pdf";
  // Short and not a PDF, so it can't be taken for a new export, whole or cut.
  const QByteArray older = "an older export";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(older);
  }
  D.Ui.OnSaveFile = [path](const QString&) { return path; };
  {
    // The disk fills up with the last few bytes, which only the final flush
    // writes.
    TFileSizeLimit full(size - 10);
    // The limit is meant for this export alone and ends with the block, before the older file is
    // read back.
    Export();
  }
  // One message for the failure, even though most of the file could be written before it.
  ASSERT_EQ(D.Ui.Errors.size(), 1);
  EXPECT_TRUE(D.Ui.Errors[0].startsWith(QStringLiteral("导出PDF失败"))) << S(D.Ui.Errors[0]);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), older);
  EXPECT_EQ(FolderFiles(), QStringList{"BF12_20240301.pdf"}) << "no temporary file left";
}
