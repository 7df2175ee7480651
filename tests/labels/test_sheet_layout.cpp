// Sheet geometry in device units: the preview rectangle, the printed sheet
// in printer dots, the cells, the order of pages, and whole jobs on a PDF.
#include "labels/sheet_layout.h"
#include "tests/labels/label_test_data.h"
#include "tests/labels/recording_surface.h"
#include "tests/support/test_paths.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

#include <algorithm>

#include <gtest/gtest.h>

namespace {
using TCall = TRecordingSurface::TCall;

// The date lines drawn, as "position name -> cell rectangle".
QList<QPair<QString, TRect>> DateLines(const TRecordingSurface& c) {
  // Each result pairs the text before the first "@" with the rectangle handed to the surface, so
  // "P17@240301" yields "P17". The order is that of the drawing calls, which lets tests match line
  // i to cell i.
  QList<QPair<QString, TRect>> out;
  for (const auto& r : c.OfCall(TCall::TextRect))
    if (r.Text.endsWith(QStringLiteral("@240301"))) out.append({r.Text.section('@', 0, 0), r.Rect});
  return out;
}
}  // namespace

// One preview area with a sheet and the rectangle wanted for it. TRect holds left, top, right and
// bottom, so a width is the third number less the first.
struct TPreviewCase {
  // Ends up in the name of the test, so gtest needs it unique within its table and made of
  // letters, digits and underscores.
  const char* name;
  int clientWidth, clientHeight;
  TSheetSpec sheet;
  TRect expected;
};

class PreviewRect : public testing::TestWithParam<TPreviewCase> {};

TEST_P(PreviewRect, Geometry) {
  const TPreviewCase& k = GetParam();
  // Both rectangles are compared as text, so a failure prints their coordinates.
  EXPECT_EQ(Str(PreviewSheetRect(k.clientWidth, k.clientHeight, k.sheet)), Str(k.expected));
}

// The tops show that centring goes by the height before it is cut to whole cells: (256 - 195) div
// 2 = 30, where the cut height 194 would give 31. In the same way "whole_cells" has (400 - 195)
// div 2 = 102. Paper or an area without size must give the default rectangle, not a division by
// zero.
INSTANTIATE_TEST_SUITE_P(
    Table, PreviewRect,
    testing::Values(
        // Sheet 780 x 195, cells 195 x 97: height 194, centred.
        TPreviewCase{"area_780x256_paper_100x25_2x4", 780, 256, Sheet(100, 25, 2, 4),
                     TRect{0, 30, 780, 224}},
        // Too low for the full width: 50 high, 200 wide, centred across.
        TPreviewCase{"height_limits", 400, 50, Sheet(100, 25, 2, 4), TRect{100, 0, 300, 50}},
        // 3 columns of 781 div 3 = 260: the sheet is a whole number of cells.
        TPreviewCase{"whole_cells", 781, 400, Sheet(100, 25, 2, 3), TRect{0, 102, 780, 296}},
        TPreviewCase{"small_area", 80, 40, Sheet(100, 25, 2, 4), TRect{0, 10, 80, 30}},
        TPreviewCase{"zero_width_paper", 780, 256, Sheet(0, 25, 2, 4), TRect{}},
        TPreviewCase{"zero_height_paper", 780, 256, Sheet(100, 0, 2, 4), TRect{}},
        TPreviewCase{"zero_paper", 780, 256, Sheet(0, 0, 2, 4), TRect{}},
        TPreviewCase{"zero_area", 0, 0, Sheet(100, 25, 2, 4), TRect{}}),
    [](const testing::TestParamInfo<TPreviewCase>& i) { return std::string(i.param.name); });

// One sheet at a printer resolution. Sheet() takes the top offset before the left one, while TRect
// starts with the left edge.
struct TPrinterCase {
  const char* name;
  TSheetSpec sheet;
  int dpiX, dpiY;
  TRect expected;
};

class PrinterRect : public testing::TestWithParam<TPrinterCase> {};

TEST_P(PrinterRect, Geometry) {
  const TPrinterCase& k = GetParam();
  EXPECT_EQ(Str(PrinterSheetRect(k.sheet, k.dpiX, k.dpiY)), Str(k.expected));
}

// Millimetres become dots as mm / 25.4 x dpi, cut to whole dots: 100 mm at 300 dpi is 1181.1, so
// 1181. Offset and size are cut separately and then added. At 203 dpi the right edge is therefore
// -11 + 799 = 788, whereas converting 98.5 mm in one go would give 787.
INSTANTIATE_TEST_SUITE_P(
    Table, PrinterRect,
    testing::Values(
        TPrinterCase{"dpi300_no_offsets", Sheet(100, 25, 2, 4), 300, 300, TRect{0, 0, 1181, 295}},
        // -1.5 / 25.4 x 203 = -11.99: truncated toward zero.
        TPrinterCase{"dpi203_left_minus_1_5", Sheet(100, 25, 2, 4, 0, -1.5), 203, 203,
                     TRect{-11, 0, -11 + 799, 199}},
        TPrinterCase{"dpi300_top_2_left_1", Sheet(100, 25, 2, 4, 2, 1), 300, 300,
                     TRect{11, 23, 11 + 1181, 23 + 295}},
        // Across and down each use their own resolution.
        TPrinterCase{"dpi600x300", Sheet(100, 25, 2, 4), 600, 300, TRect{0, 0, 2362, 295}},
        TPrinterCase{"zero_paper", Sheet(0, 0, 2, 4), 300, 300, TRect{0, 0, 0, 0}}),
    [](const testing::TestParamInfo<TPrinterCase>& i) { return std::string(i.param.name); });

// 1181 div 4 = 295 and 295 div 2 = 147, so the last column ends at 1180 and the lower row at 294,
// each one dot short of the sheet.
TEST(SheetLayout, CellsAt300Dpi) {
  const QVector<TRect> cells = SheetCells(TRect{0, 0, 1181, 295}, 2, 4);
  ASSERT_EQ(cells.size(), 8);
  const int lefts[] = {0, 295, 590, 885};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(cells[i].Left, lefts[i % 4]) << i;
    EXPECT_EQ(cells[i].Width(), 295) << i;
    EXPECT_EQ(cells[i].Top, i < 4 ? 0 : 147) << i;
    EXPECT_EQ(cells[i].Height(), 147) << i;
  }
}

// The sheet is 799 x 199, which makes cells of 199 x 99. Offsets of the sheet, negative ones too,
// must carry over to every cell.
TEST(SheetLayout, CellsOfAShiftedSheet) {
  const QVector<TRect> cells = SheetCells(TRect{-11, 20, 788, 219}, 2, 4);
  ASSERT_EQ(cells.size(), 8);
  EXPECT_EQ(cells[0], (TRect{-11, 20, -11 + 199, 20 + 99}));
  // The last column starts at 3 x 799 div 4 = 599, not at 3 x 199 = 597. Multiplying before
  // dividing keeps the lost fractions from adding up across the sheet, at the price of an odd dot
  // between cells.
  EXPECT_EQ(cells[7], (TRect{-11 + 599, 20 + 99, -11 + 599 + 199, 20 + 99 + 99}));
}

// Either count being zero must give an empty list; a cell size could not be worked out by dividing
// by it.
TEST(SheetLayout, NoCellsWithoutRowsOrColumns) {
  EXPECT_TRUE(SheetCells(TRect{0, 0, 100, 100}, 0, 4).isEmpty());
  EXPECT_TRUE(SheetCells(TRect{0, 0, 100, 100}, 2, 0).isEmpty());
}

// A job of count entries with perPage cells to a sheet, and the index of the first entry on each
// sheet in the order they are printed.
struct TPagesCase {
  const char* name;
  int count, perPage;
  QVector<int> starts;
};

class PageOrder : public testing::TestWithParam<TPagesCase> {};

TEST_P(PageOrder, LastSheetFirst) {
  const TPagesCase& k = GetParam();
  EXPECT_EQ(PageStartsLastFirst(k.count, k.perPage), k.starts);
}

// A sheet that is not full goes out first, since it holds the end of the job: 9 labels give 8 and
// then 0, so the first sheet printed carries one label. An exact multiple such as 16 must not add
// an empty sheet.
INSTANTIATE_TEST_SUITE_P(Table, PageOrder,
                         testing::Values(TPagesCase{"labels20_on_2x4", 20, 8, {16, 8, 0}},
                                         TPagesCase{"labels16_on_2x4", 16, 8, {8, 0}},
                                         TPagesCase{"labels3_on_2x4", 3, 8, {0}},
                                         TPagesCase{"labels8_on_2x4", 8, 8, {0}},
                                         TPagesCase{"labels9_on_2x4", 9, 8, {8, 0}},
                                         TPagesCase{"labels5_on_1x1", 5, 1, {4, 3, 2, 1, 0}},
                                         TPagesCase{"none", 0, 8, {}}),
                         [](const testing::TestParamInfo<TPagesCase>& i) {
                           return std::string(i.param.name);
                         });

// Checks the functions that count and number sheets against each other, so that page numbers in
// reading order and the printing order cannot drift apart.
struct TSheetsCase {
  const char* name;
  int count, perPage;
  int sheets;
  QVector<int> inOrder;  // the first entry of sheets 1, 2, ...
};

class SheetsOfAJob : public testing::TestWithParam<TSheetsCase> {};

TEST_P(SheetsOfAJob, CountAndFirstEntries) {
  const TSheetsCase& k = GetParam();
  EXPECT_EQ(SheetCount(k.count, k.perPage), k.sheets);
  EXPECT_EQ(PageStartsInOrder(k.count, k.perPage), k.inOrder);
  // Sheets are numbered from 1 but entries from 0, so sheet n starts at (n - 1) x perPage: sheet 3
  // of 8 cells starts at 16.
  for (int n = 1; n <= k.sheets; ++n)
    EXPECT_EQ(SheetFirstIndex(n, k.perPage), k.inOrder.at(n - 1)) << "sheet " << n;
  // Printing sends the same sheets, last first.
  QVector<int> lastFirst = k.inOrder;
  std::reverse(lastFirst.begin(), lastFirst.end());
  EXPECT_EQ(PageStartsLastFirst(k.count, k.perPage), lastFirst);
}

// Counts round up, so 10 labels on 9 cells need 2 sheets. With no cells to a sheet the answer is
// no sheets at all, even though there are labels.
INSTANTIATE_TEST_SUITE_P(
    Table, SheetsOfAJob,
    testing::Values(TSheetsCase{"labels20_on_2x4", 20, 8, 3, {0, 8, 16}},
                    TSheetsCase{"labels16_on_2x4", 16, 8, 2, {0, 8}},
                    TSheetsCase{"labels1_on_2x4", 1, 8, 1, {0}},
                    TSheetsCase{"labels288_on_2x4", 288, 8, 36, [] {
                                  // Builds the 36 starts 0, 8, ... 280 on the spot.
                                  QVector<int> v;
                                  for (int s = 0; s < 288; s += 8) v.append(s);
                                  return v;
                                }()},
                    TSheetsCase{"labels7_on_1x1", 7, 1, 7, {0, 1, 2, 3, 4, 5, 6}},
                    TSheetsCase{"labels10_on_3x3", 10, 9, 2, {0, 9}},
                    TSheetsCase{"none", 0, 8, 0, {}},
                    TSheetsCase{"no_cells", 5, 0, 0, {}}),
    [](const testing::TestParamInfo<TSheetsCase>& i) { return std::string(i.param.name); });

// A start at cell N of a partly used sheet: that sheet is fed first, so it
// is the job's last (sheets go out last first); its first N - 1 cells stay
// empty and it takes the job's last labels. -1 is an empty cell.
struct TStartCase {
  const char* name;
  int labels, startCell, perPage;
  QVector<int> cells;
};

class StartCell : public testing::TestWithParam<TStartCase> {};

TEST_P(StartCell, TheSkippedCellsAreOnTheSheetFedFirst) {
  const TStartCase& k = GetParam();
  QVector<int> labels;
  // Each label's value is its own index, so the expected cells show directly where every label
  // went.
  for (int i = 0; i < k.labels; ++i) labels << i;
  const QVector<int> cells = JobCells(labels, k.startCell, k.perPage);
  EXPECT_EQ(cells, k.cells);
  // Without labels there are no cells and no sheets, and first() below would be called on an empty
  // list.
  if (k.labels == 0) return;
  // A start outside the sheet is pulled to its nearest cell, so 12 on a sheet of 8 counts as 8 and
  // -3 counts as 1.
  EXPECT_EQ(StartCellOf(cells, k.perPage), std::clamp(k.startCell, 1, k.perPage));
  // The sheet the printer takes first is the one with the skipped cells.
  const QVector<int> starts = PageStartsLastFirst(cells.size(), k.perPage);
  // Runs over the N - 1 skipped cells: a start at cell 4 checks offsets 0, 1 and 2.
  for (int c = 0; c + 1 < std::clamp(k.startCell, 1, k.perPage); ++c)
    EXPECT_EQ(cells.at(starts.first() + c), -1) << "cell " << c + 1;
  // Skipped cells take up room like labels, and the total is rounded up to whole sheets: 6 labels
  // from cell 4 give (6 + 3 + 7) div 8 = 2.
  EXPECT_EQ(SheetCount(cells.size(), k.perPage),
            (k.labels + std::clamp(k.startCell, 1, k.perPage) - 1 + k.perPage - 1) / k.perPage);
}

// In "one_more_than_it_holds" the partly used sheet has 5 free cells for 6 labels. Label 0 moves
// to a sheet before it, which 7 empty cells fill up; the 3 skipped cells follow, then labels 1 to
// 5. Without the filling the skipped cells would not fall at the start of a sheet. Cells after the
// job's last label are not filled, so "three_from_4" ends after 6.
INSTANTIATE_TEST_SUITE_P(
    Table, StartCell,
    testing::Values(
        TStartCase{"from_1", 3, 1, 8, {0, 1, 2}},
        TStartCase{"three_from_4", 3, 4, 8, {-1, -1, -1, 0, 1, 2}},
        TStartCase{"fills_the_partly_used_sheet", 5, 4, 8, {-1, -1, -1, 0, 1, 2, 3, 4}},
        TStartCase{"one_more_than_it_holds", 6, 4, 8,
                   {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 4, 5}},
        TStartCase{"twenty_from_6", 20, 6, 8,
                   {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                    16, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 17, 18, 19}},
        TStartCase{"whole_sheets_before", 19, 6, 8,
                   {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                    -1, -1, -1, -1, -1, 16, 17, 18}},
        TStartCase{"the_last_cell", 2, 8, 8, {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1}},
        TStartCase{"past_the_sheet_is_its_last_cell", 1, 12, 8, {-1, -1, -1, -1, -1, -1, -1, 0}},
        TStartCase{"below_1_is_1", 2, -3, 8, {0, 1}},
        TStartCase{"one_cell_sheets", 3, 5, 1, {0, 1, 2}},
        TStartCase{"no_labels", 0, 4, 8, {}}),
    [](const testing::TestParamInfo<TStartCase>& i) { return std::string(i.param.name); });

// Sheet numbers below 1 must not turn into negative indexes: plain (n - 1) x perPage would give -8
// for sheet 0.
TEST(SheetLayout, SheetBeforeTheFirstCountsAsTheFirst) {
  EXPECT_EQ(SheetFirstIndex(0, 8), 0);
  EXPECT_EQ(SheetFirstIndex(-3, 8), 0);
}

// 312 labels fill 39 sheets exactly, so the first one printed starts at 38 x 8 = 304.
TEST(SheetLayout, PageOrderOf312Labels) {
  const QVector<int> starts = PageStartsLastFirst(312, 8);
  ASSERT_EQ(starts.size(), 39);
  EXPECT_EQ(starts.first(), 304);
  EXPECT_EQ(starts.last(), 0);
}

// Starting at entry 16 of 20 leaves 4 labels for 8 cells. Each label draws one date line, so
// counting these lines counts the labels.
TEST(SheetLayout, DrawSheetFillsRowByRowUntilTheEntriesRunOut) {
  const TSheetSpec sheet = Sheet(100, 25, 2, 4);
  const TLabelEntries e = Numbered(20);
  TRecordingSurface c;
  DrawSheet(c, TRect{0, 0, 1181, 295}, 16, sheet, AllIndexes(20), e);
  const auto lines = DateLines(c);
  ASSERT_EQ(lines.size(), 4);  // half a sheet: row 1 only
  const int lefts[] = {0, 295, 590, 885};
  for (int i = 0; i < 4; ++i) {
    // Names count from 1 and indexes from 0, so index 16 is "P17".
    EXPECT_EQ(lines[i].first.toStdString(), "P" + std::to_string(17 + i));
    // The date line lies inside cell i of row 1.
    EXPECT_GE(lines[i].second.Left, lefts[i]);
    EXPECT_LE(lines[i].second.Right, lefts[i] + 295);
    EXPECT_LE(lines[i].second.Bottom, 147);
  }
}

TEST(SheetLayout, DrawSheetPrintsTheIndexesGiven) {
  // Selected entries 4, 100 and 250 of 256 go into the first three cells.
  const TLabelEntries e = Numbered(256);
  // The list holds indexes into the entries, while the start argument is a place in that list.
  // Index 100 is therefore the second label drawn and bears the name "P101".
  TRecordingSurface c;
  DrawSheet(c, TRect{0, 0, 1181, 295}, 0, Sheet(100, 25, 2, 4), {4, 100, 250}, e);
  const auto lines = DateLines(c);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0].first.toStdString(), "P5");
  EXPECT_EQ(lines[1].first.toStdString(), "P101");
  EXPECT_EQ(lines[2].first.toStdString(), "P251");
  // Less than Left + 1 lets neighbouring boxes touch but not overlap.
  EXPECT_LT(lines[0].second.Right, lines[1].second.Left + 1);
  EXPECT_LT(lines[1].second.Right, lines[2].second.Left + 1);
}

// A negative start must be turned away before it is used as a place in the index list.
TEST(SheetLayout, DrawSheetWithNegativeFirstDrawsNothing) {
  TRecordingSurface c;
  DrawSheet(c, TRect{0, 0, 1181, 295}, -1, Sheet(100, 25, 2, 4), AllIndexes(3), Numbered(3));
  EXPECT_TRUE(c.Records().isEmpty());
}

TEST(SheetLayout, SameSheetAtTwoResolutionsGivesProportionalBoxes) {
  const TSheetSpec sheet = Sheet(100, 25, 2, 4);
  const TLabelEntries e = Numbered(8);
  TRecordingSurface low, high;
  DrawSheet(low, PrinterSheetRect(sheet, 300, 300), 0, sheet, AllIndexes(8), e);
  DrawSheet(high, PrinterSheetRect(sheet, 600, 600), 0, sheet, AllIndexes(8), e);
  const auto a = low.Drawn(), b = high.Drawn();
  // The two recordings are compared call by call, so equal lengths have to hold before the loop
  // indexes both. Each label makes 7 drawing calls.
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), 8 * 7);
  // Each truncation (cell, margin, line, font height) may lose a unit at
  // either grid, and widths of text grow with its truncated font height; so
  // positions agree within 3 % of the fine cell (590 x 295) and font heights
  // within 10 %. A surface that mixed up units would be off by half or double.
  auto near = [](int big, int small, int tolerance) {
    return std::abs(big - 2 * small) <= tolerance;
  };
  // In whole units this is 17 across and 8 down, measured on the 600 dpi grid.
  const int tx = 590 * 3 / 100, ty = 295 * 3 / 100;
  for (int i = 0; i < a.size(); ++i) {
    const std::string what = a[i].Text.toStdString() + " #" + std::to_string(i);
    EXPECT_EQ(a[i].Text, b[i].Text) << what;
    // The tolerance grows with the font: a height of 40 on the fine grid may be 6 away from twice
    // the coarse one.
    EXPECT_TRUE(near(b[i].Height, a[i].Height, 2 + b[i].Height / 10))
        << what << " " << a[i].Height << " " << b[i].Height;
    // Calls other than TextRect are compared by their point, since they are not laid out in a
    // rectangle.
    if (a[i].Call == TCall::TextRect) {
      EXPECT_TRUE(near(b[i].Rect.Left, a[i].Rect.Left, tx)) << what;
      EXPECT_TRUE(near(b[i].Rect.Top, a[i].Rect.Top, ty)) << what;
      EXPECT_TRUE(near(b[i].Rect.Right, a[i].Rect.Right, tx)) << what;
      EXPECT_TRUE(near(b[i].Rect.Bottom, a[i].Rect.Bottom, ty)) << what;
    } else {
      EXPECT_TRUE(near(b[i].At.x(), a[i].At.x(), tx)) << what;
      EXPECT_TRUE(near(b[i].At.y(), a[i].At.y(), ty)) << what;
    }
  }
}

namespace {
// Prints a job on a PDF of the sheet's size and gives back its text per page
// (pdftotext), in page order.
QStringList PrintToPdfPages(const TSheetSpec& sheet, const QVector<int>& indexes,
                            const TLabelEntries& e, int dpi, const QString& name) {
  const QString file = TestTempDir() + "/" + name + ".pdf";
  {
    // The inner scope ends the painter and then the writer, in that order because the painter is
    // declared last. The PDF is complete only after that, so pdftotext must not start earlier.
    QPdfWriter pdf(file);
    pdf.setResolution(dpi);
    // Paper without width or height would not make a valid page size, so each side is at least 1
    // mm here; the sheet passed to PrintSheets keeps its zeros.
    pdf.setPageSize(
        QPageSize(QSizeF(std::max(1.0, sheet.PaperWidth), std::max(1.0, sheet.PaperHeight)),
                  QPageSize::Millimeter));
    // Without margins the painter's origin is the corner of the page, as the sheet's geometry
    // expects.
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&pdf);
    PrintSheets(painter, pdf, dpi, dpi, sheet, indexes, e);
  }
  QProcess p;
  p.start("pdftotext", {"-layout", file, "-"});
  // EXPECT is needed because gtest's ASSERT macros return without a value, which a function
  // returning a list cannot do.
  EXPECT_TRUE(p.waitForFinished(60000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  // pdftotext closes each page with a form feed, so three pages split into four pieces. Only the
  // one blank piece at the end is dropped, which keeps pages without text in the count.
  QStringList pages = text.split('\f');
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}
}  // namespace

TEST(SheetLayout, PrintSheetsLastSheetFirstOnPdf) {
  const TSheetSpec sheet = Sheet(100, 25, 2, 4);
  const QStringList pages = PrintToPdfPages(sheet, AllIndexes(20), Numbered(20), 300, "order");
  ASSERT_EQ(pages.size(), 3);
  // True only if the page has the whole range and none of the other labels. The "@" in the search
  // text keeps "P1" from matching "P17".
  auto holds = [](const QString& page, int from, int to) {
    for (int i = 1; i <= 20; ++i) {
      const bool there = page.contains(QStringLiteral("P%1@").arg(i));
      if (there != (i >= from && i <= to)) return false;
    }
    return true;
  };
  EXPECT_TRUE(holds(pages[0], 17, 20)) << pages[0].toStdString();
  EXPECT_TRUE(holds(pages[1], 9, 16)) << pages[1].toStdString();
  EXPECT_TRUE(holds(pages[2], 1, 8)) << pages[2].toStdString();
}

// The number of pages depends on rows and columns alone: 3 labels fit one sheet of 2 x 4 but need
// three of 1 x 1, whatever the paper measures.
TEST(SheetLayout, PrintSheetsWithZeroPaperDoesNotFail) {
  struct TCase {
    const char* name;
    TSheetSpec sheet;
    int pages;
  } cases[] = {{"zero_width", Sheet(0, 25, 2, 4), 1},
               {"zero_height", Sheet(100, 0, 2, 4), 1},
               {"zero_both_one_per_page", Sheet(0, 0, 1, 1), 3}};
  for (const auto& k : cases) {
    const QStringList pages = PrintToPdfPages(k.sheet, AllIndexes(3), Numbered(3), 300, k.name);
    EXPECT_EQ(pages.size(), k.pages) << k.name;
  }
}
