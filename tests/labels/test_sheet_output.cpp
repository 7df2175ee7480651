// What leaves the program besides "打印": the alignment sheet's geometry in
// printer dots, and the job written as a PDF of label-sheet pages.
#include "labels/alignment_sheet.h"
#include "labels/sheet_pdf.h"
#include "tests/labels/label_test_data.h"
#include "tests/support/test_paths.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

struct TAlignmentCase {
  const char* name;
  TSheetSpec sheet;
  int dpi;
  TRect firstCell, lastCell;
  QPoint firstCentre;
  int crossArm, penWidth, textHeight;
  QPoint textAt;
  const char* top;   // the offsets as the first cell writes them
  const char* left;
};

class AlignmentSheet : public testing::TestWithParam<TAlignmentCase> {};

TEST_P(AlignmentSheet, Geometry) {
  const TAlignmentCase& k = GetParam();
  const TAlignmentSheet a = AlignmentSheetLayout(k.sheet, k.dpi, k.dpi);
  ASSERT_EQ(a.Cells.size(), k.sheet.Rows * k.sheet.Cols);
  // The cells "打印" prints into, offsets included.
  EXPECT_EQ(a.Cells, SheetCells(PrinterSheetRect(k.sheet, k.dpi, k.dpi), k.sheet.Rows,
                                k.sheet.Cols));
  EXPECT_EQ(Str(a.Cells.first()), Str(k.firstCell));
  EXPECT_EQ(Str(a.Cells.last()), Str(k.lastCell));
  ASSERT_EQ(a.Centres.size(), a.Cells.size());
  EXPECT_EQ(a.Centres.first(), k.firstCentre);
  EXPECT_EQ(a.CrossArm, k.crossArm);
  EXPECT_EQ(a.PenWidth, k.penWidth);
  EXPECT_EQ(a.TextHeight, k.textHeight);
  EXPECT_EQ(a.TextAt, k.textAt);
  EXPECT_EQ(a.TextLines, (QStringList{QStringLiteral("打印起点(毫米)"),
                                      QStringLiteral("上 ") + QString::fromUtf8(k.top),
                                      QStringLiteral("左 ") + QString::fromUtf8(k.left)}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AlignmentSheet,
    testing::Values(
        // Cells 295 x 147; arms a fifth of the shorter side; pen 0.2 mm;
        // text 2 mm inside the label's 5 % margin.
        TAlignmentCase{"dpi300_no_offsets_2x4", Sheet(100, 25, 2, 4), 300,
                       TRect{0, 0, 295, 147}, TRect{885, 147, 1180, 294}, QPoint(147, 73), 29, 2,
                       24, QPoint(14, 7), "0", "0"},
        // 12.5 mm = 295.3 dots and 3.5 mm = 82.7 dots, truncated as 打印 does.
        TAlignmentCase{"dpi600_top_3_5_left_12_5", Sheet(100, 25, 2, 4, 3.5, 12.5), 600,
                       TRect{295, 82, 885, 377}, TRect{2066, 377, 2656, 672}, QPoint(590, 229),
                       59, 5, 47, QPoint(324, 96), "3.5", "12.5"},
        TAlignmentCase{"dpi203_left_minus_1_5", Sheet(100, 25, 2, 4, 0, -1.5), 203,
                       TRect{-11, 0, 188, 99}, TRect{588, 99, 787, 198}, QPoint(88, 49), 19, 2,
                       16, QPoint(-2, 4), "0", "-1.5"},
        // Three low rows: the text shrinks to a fifth of the cell.
        TAlignmentCase{"low_cells_text_shrinks", Sheet(100, 10, 3, 1), 300,
                       TRect{0, 0, 1181, 39}, TRect{0, 78, 1181, 117}, QPoint(590, 19), 7, 2, 7,
                       QPoint(59, 1), "0", "0"}),
    [](const testing::TestParamInfo<TAlignmentCase>& i) { return std::string(i.param.name); });

TEST(AlignmentSheet, ZeroPaperHasEmptyCellsAndNoFailure) {
  const TAlignmentSheet a = AlignmentSheetLayout(Sheet(0, 0, 2, 4), 300, 300);
  EXPECT_EQ(a.Cells.size(), 8);
  for (const TRect& c : a.Cells) EXPECT_EQ(c.Width(), 0);
}

namespace {
QString Output(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}
}  // namespace

TEST(SheetPdf, PagesInReadingOrderOfTheSheetsSize) {
  const QString file = TestTempDir() + "/reading-order.pdf";
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(WriteSheetsPdf(f, Sheet(62.5, 30, 2, 2, 5, -7), AllIndexes(10), Numbered(10)));
  }
  QStringList pages = Output("pdftotext", {"-layout", file, "-"}).split('\f');
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  ASSERT_EQ(pages.size(), 3);
  const int firsts[] = {1, 5, 9};
  for (int page = 0; page < 3; ++page)
    for (int i = 1; i <= 10; ++i)
      EXPECT_EQ(pages[page].contains(QStringLiteral("P%1@").arg(i)),
                i >= firsts[page] && i < firsts[page] + 4)
          << "P" << i << " on page " << page + 1;
  // 62.5 x 30 mm in whole points, as the PDF engine gives page sizes.
  const QString info = Output("pdfinfo", {file});
  EXPECT_TRUE(info.simplified().contains("Page size: 177 x 85 pts")) << info.toStdString();
  // Every face the labels use travels with the file.
  const QStringList fonts = Output("pdffonts", {file}).split('\n', Qt::SkipEmptyParts).mid(2);
  ASSERT_FALSE(fonts.isEmpty());
  for (const QString& line : fonts) {
    const QStringList cols = line.simplified().split(' ');
    ASSERT_GE(cols.size(), 5) << line.toStdString();
    EXPECT_EQ(cols.at(cols.size() - 5), "yes") << "not embedded: " << line.toStdString();
  }
}

TEST(SheetPdf, SheetFillsThePageWhateverTheOffsets) {
  EXPECT_EQ(Str(PdfSheetRect(Sheet(100, 25, 2, 4, 3.5, -12), 600)), Str(TRect{0, 0, 2362, 590}));
}

TEST(SheetPdf, NoPageWithoutPaper) {
  for (const TSheetSpec& sheet : {Sheet(0, 25, 2, 4), Sheet(100, 0, 2, 4)}) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_FALSE(WriteSheetsPdf(out, sheet, AllIndexes(3), Numbered(3)));
    EXPECT_EQ(out.size(), 0);
  }
}
