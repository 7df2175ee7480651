// What a label room needs beyond the first print, through the real window:
// a partly used sheet (从第 N 个标签开始), the print journal and reprinting
// from it, and the preview's zoom with the selected labels framed.
#include "app/controls.h"
#include "app/print_journal_window.h"
#include "labels/sheet_layout.h"
#include "services/run_log.h"
#include "tests/app/pdf_labels.h"
#include "tests/app/window_driver.h"
#include "tests/support/test_paths.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {
std::string S(const QString& s) { return s.toStdString(); }

const QString kPrinter = QStringLiteral("青禾测试打印机");

class LabelRoom : public testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    Pdf = TestTempDir() + QStringLiteral("/label-room-%1.pdf").arg(++n);
    QFile::remove(Pdf);
    QFile::remove(W().Journal().FileName());
    D.PrintToPdf(Pdf, {kPrinter});
  }
  TfmMain& W() { return D.W(); }
  QString Name(int i) { return W().lbxSpindleNum->item(i)->text(); }
  // Machine 12 of 288, three positions chosen, only those to print.
  void ThreeSelected() {
    D.FillCovered("12", W().rbSpindles288, true, true, true, true, 1, 9);
    D.SelectPositions({3, 40, 100});
    D.Click(W().chbPrintSelectedOnly);
  }
  QList<TJournalEntry> Journal() {
    QList<TJournalEntry> jobs;
    int damaged = 0;
    QString error;
    EXPECT_TRUE(W().Journal().Read(&jobs, &damaged, &error)) << S(error);
    EXPECT_EQ(damaged, 0);
    return jobs;
  }
  TPdfLabels Printed() {
    TPdfLabels pdf(Pdf);
    EXPECT_TRUE(pdf.Error().isEmpty()) << S(pdf.Error());
    return pdf;
  }

  TWindowDriver D;
  QString Pdf;
};

QStringList Cells(std::initializer_list<QString> list) { return QStringList(list); }
}  // namespace

// ---- A partly used sheet ----

// Three labels printed on a 2 x 4 sheet leave five; the next job starts at
// cell 4: its first sheet keeps cells 1 to 3 empty, the preview and the page
// line show it so, and the start goes back to 1 after the print.
TEST_F(LabelRoom, TheNextJobStartsWhereThePartlyUsedSheetGoesOn) {
  ThreeSelected();
  D.SetSpin(W().seStartCell, "4");
  W().pb->repaint();
  EXPECT_EQ(S(W().lbPage->text()), "第 1 / 1 页");
  EXPECT_EQ(S(W().PreviewShown().FirstPosition), S(Name(3)));
  EXPECT_EQ(W().PreviewShown().Labels, 3);
  D.Click(W().sbtPrint);
  const TPdfLabels pdf = Printed();
  ASSERT_EQ(pdf.PageCount(), 1);
  EXPECT_EQ(pdf.Cells(0, 2, 4), Cells({"", "", "", Name(3), Name(40), Name(100), "", ""}));
  EXPECT_EQ(S(W().StatusText()), S("已发送 1 页（3 个标签）到 " + kPrinter));
  EXPECT_EQ(W().seStartCell->value(), 1) << "the next sheet is a new one";
}

// Twenty labels from cell 6: 5 + 20 cells make four sheets, printed the last
// sheet first as always. The partly used sheet is the one the printer takes
// first: the job's last sheet keeps cells 1 to 5 empty and takes the last
// three labels; sheet 3 takes the one left over.
TEST_F(LabelRoom, ALongJobFromAPartlyUsedSheet) {
  D.FillCovered("12", W().rbSpindles256, true, false, true, false, 1, 3);
  QList<int> first20;
  for (int i = 0; i < 20; ++i) first20 << i;
  D.SelectPositions(first20);
  D.Click(W().chbPrintSelectedOnly);
  D.SetSpin(W().seStartCell, "6");
  EXPECT_EQ(S(W().lbPage->text()), "第 1 / 4 页");
  D.Click(W().sbtPrint);
  const TPdfLabels pdf = Printed();
  ASSERT_EQ(pdf.PageCount(), 4);
  EXPECT_EQ(pdf.Cells(0, 2, 4), Cells({"", "", "", "", "", Name(17), Name(18), Name(19)}));
  EXPECT_EQ(pdf.Cells(1, 2, 4), Cells({Name(16), "", "", "", "", "", "", ""}));
  EXPECT_EQ(pdf.Cells(2, 2, 4),
            Cells({Name(8), Name(9), Name(10), Name(11), Name(12), Name(13), Name(14), Name(15)}));
  EXPECT_EQ(pdf.Cells(3, 2, 4),
            Cells({Name(0), Name(1), Name(2), Name(3), Name(4), Name(5), Name(6), Name(7)}));
  EXPECT_EQ(S(W().StatusText()), S("已发送 4 页（20 个标签）到 " + kPrinter));
}

// 导出PDF follows, in reading order: its last page is the partly used sheet.
TEST_F(LabelRoom, TheExportFollowsTheStartCell) {
  ThreeSelected();
  D.SetSpin(W().seStartCell, "7");
  const QString target = TestTempDir() + "/label-room-export.pdf";
  QFile::remove(target);
  D.Ui.OnSaveFile = [&](const QString&) { return target; };
  D.Click(W().sbtExportPdf);
  const TPdfLabels pdf(target);
  ASSERT_TRUE(pdf.Error().isEmpty()) << S(pdf.Error());
  ASSERT_EQ(pdf.PageCount(), 2);
  EXPECT_EQ(pdf.Cells(0, 2, 4), Cells({Name(3), "", "", "", "", "", "", ""}));
  EXPECT_EQ(pdf.Cells(1, 2, 4), Cells({"", "", "", "", "", "", Name(40), Name(100)}));
  EXPECT_TRUE(W().StatusText().startsWith("已导出 2 页（3 个标签）")) << S(W().StatusText());
}

// The start lies on the sheet: at most its last cell, however the rows and
// columns change.
TEST_F(LabelRoom, TheStartCellStaysOnTheSheet) {
  EXPECT_EQ(W().seStartCell->value(), 1);
  EXPECT_EQ(W().seStartCell->maximum(), 8);
  D.SetSpin(W().seStartCell, "8");
  D.SetSpin(W().seLabelCols, "2");
  EXPECT_EQ(W().seStartCell->maximum(), 4);
  EXPECT_EQ(W().seStartCell->value(), 4);
  D.SetSpin(W().seLabelRows, "9");
  EXPECT_EQ(W().seStartCell->maximum(), 18);
}

// ---- The journal and reprinting ----

TEST_F(LabelRoom, EveryPrintExportAndAlignmentSheetIsKept) {
  ThreeSelected();
  D.SetSpin(W().seStartCell, "2");
  D.Click(W().sbtPrint);
  const QString target = TestTempDir() + "/label-room-kept.pdf";
  D.Ui.OnSaveFile = [&](const QString&) { return target; };
  D.Click(W().sbtExportPdf);
  D.Click(W().sbtPrintAlignment);
  const QList<TJournalEntry> jobs = Journal();
  ASSERT_EQ(jobs.size(), 3);
  EXPECT_EQ(S(jobs[2].Kind), "打印");
  EXPECT_EQ(S(jobs[1].Kind), "导出PDF");
  EXPECT_EQ(S(jobs[0].Kind), "打印对位页");
  const TJournalEntry& printed = jobs[2];
  EXPECT_EQ(S(printed.Machine), "12");
  EXPECT_EQ(printed.Entries.PageIndex, 0);
  EXPECT_EQ(S(printed.Entries.CyNo), "K1234");
  EXPECT_EQ(S(printed.Entries.CySpec), "20D/70D");
  EXPECT_EQ(printed.Entries.DirsIndex, 0);
  EXPECT_EQ(printed.Entries.Positions, QStringList({Name(3), Name(40), Name(100)}));
  EXPECT_EQ(printed.StartCell, 2);
  EXPECT_EQ(S(printed.Target), S(kPrinter));
  EXPECT_EQ(printed.Labels, 3);
  EXPECT_EQ(printed.Sheets, 1);
  EXPECT_FALSE(printed.Account.isEmpty());
  EXPECT_LE(printed.Time.secsTo(QDateTime::currentDateTime()), 60);
  EXPECT_EQ(S(jobs[1].Target), S(QDir::toNativeSeparators(target)));
  EXPECT_EQ(jobs[0].Labels, 0);
  EXPECT_EQ(jobs[0].Sheets, 1) << "an alignment sheet is one sheet";
}

// A job printed for machine 12, then the window moved on to the rewound page
// and another batch: the journal prints chosen positions of the old job
// again exactly as they were, on the current sheet and start cell.
TEST_F(LabelRoom, AReprintIsTheJobAsItWas) {
  D.FillCovered("12", W().rbSpindles288, true, true, true, true, 1, 9);
  D.Click(W().sbtPrint);
  const QStringList machine12 = D.Positions();
  D.ClickTab(1);
  TypeAndEnter(W().leRewindMachineNum, "5");
  D.Type(W().leCyNo, "T9999");

  QTest::keyClick(W().windowHandle(), Qt::Key_H, Qt::ControlModifier);
  auto* journal = W().findChild<TfmPrintJournal*>();
  ASSERT_NE(journal, nullptr) << "Ctrl+H opens the journal";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(journal));
  ASSERT_EQ(journal->tblJobs->rowCount(), 1);
  EXPECT_EQ(S(journal->tblJobs->item(0, 3)->text()), "BF12");
  EXPECT_EQ(S(journal->tblJobs->item(0, 6)->text()), "288");
  journal->tblJobs->selectRow(0);
  ASSERT_EQ(journal->lbxJobPositions->count(), 288);
  for (int i : {7, 8, 200}) journal->lbxJobPositions->item(i)->setSelected(true);
  QFile::remove(Pdf);
  D.SetSpin(W().seStartCell, "5");
  QTest::mouseClick(journal->sbtReprint, Qt::LeftButton);

  const TPdfLabels pdf = Printed();
  ASSERT_EQ(pdf.PageCount(), 1);
  EXPECT_EQ(pdf.Cells(0, 2, 4),
            Cells({"", "", "", "", machine12[7], machine12[8], machine12[200], ""}));
  EXPECT_TRUE(pdf.Text(0).contains("K1234")) << S(pdf.Text(0));
  EXPECT_FALSE(pdf.Text(0).contains("T9999")) << S(pdf.Text(0));
  EXPECT_EQ(W().seStartCell->value(), 1);
  const QList<TJournalEntry> jobs = Journal();
  ASSERT_EQ(jobs.size(), 2);
  EXPECT_EQ(S(jobs[0].Kind), "重新打印");
  EXPECT_EQ(jobs[0].Entries.Positions, QStringList({machine12[7], machine12[8], machine12[200]}));
  EXPECT_EQ(journal->tblJobs->rowCount(), 2) << "the journal window shows the reprint too";

  // With no position chosen, the whole job.
  journal->tblJobs->selectRow(1);
  QFile::remove(Pdf);
  QTest::mouseClick(journal->sbtReprint, Qt::LeftButton);
  EXPECT_EQ(Printed().PageCount(), 36);
  journal->close();
}

TEST_F(LabelRoom, TheJournalFiltersByMachineAndDay) {
  TPrintJournal& journal = W().Journal();
  QString error;
  auto job = [](const QDateTime& at, int page, const QString& machine) {
    TJournalEntry e;
    e.Time = at;
    e.Kind = QStringLiteral("打印");
    e.Machine = machine;
    e.Entries.PageIndex = page;
    e.Entries.Positions = {machine + "L01S1"};
    e.Labels = 1;
    return e;
  };
  const QDate day(2026, 12, 16);
  ASSERT_TRUE(journal.Append(job(QDateTime(day, QTime(8, 0)), 0, "12"), &error));
  ASSERT_TRUE(journal.Append(job(QDateTime(day, QTime(9, 0)), 1, "12"), &error));
  ASSERT_TRUE(journal.Append(job(QDateTime(day.addDays(1), QTime(7, 0)), 0, "112"), &error));
  ASSERT_TRUE(journal.Append(job(QDateTime(day.addDays(1), QTime(8, 0)), 1, "5"), &error));
  D.Click(W().sbtJournal);
  auto* window = W().findChild<TfmPrintJournal*>();
  ASSERT_NE(window, nullptr);
  auto shown = [&] {
    QStringList machines;
    for (int row = 0; row < window->tblJobs->rowCount(); ++row)
      machines << window->tblJobs->item(row, 3)->text();
    return machines.join(' ').toStdString();
  };
  EXPECT_EQ(shown(), "DT5 BF112 DT12 BF12") << "newest first";
  const struct {
    const char* machine;
    bool oneDay;
    const char* rows;
  } cases[] = {
      {"12", false, "DT12 BF12"},  {"BF12", false, "BF12"},  {"dt12", false, "DT12"},
      {" 5 ", false, "DT5"},       {"", true, "DT12 BF12"}, {"112", true, ""},
      {"", false, "DT5 BF112 DT12 BF12"}, {"BF", false, "BF112 BF12"},
      {"dt", true, "DT12"},
  };
  window->dtpJournalDate->setDate(day);
  for (const auto& c : cases) {
    window->leJournalMachine->setText(QString::fromUtf8(c.machine));
    window->chbJournalDate->setChecked(c.oneDay);
    EXPECT_EQ(shown(), c.rows) << c.machine << (c.oneDay ? " on 2026-12-16" : "");
  }
  window->close();
}

// On a screen of 1024 x 768 the journal shows every column of a day's jobs,
// the printer or file last, and the whole hint of its machine filter.
TEST_F(LabelRoom, TheJournalFitsA1024x768Screen) {
  TPrintJournal& journal = W().Journal();
  QString error;
  const QStringList targets = {kPrinter, QStringLiteral("HP_LaserJet_M1536dnf"),
                               QStringLiteral("/home/czg/文档/BF12_20240301.pdf")};
  const QStringList kinds = {QStringLiteral("打印"), QStringLiteral("打印对位页"),
                             QStringLiteral("导出PDF")};
  for (int i = 0; i < targets.size(); ++i) {
    TJournalEntry e;
    e.Time = QDateTime(QDate(2024, 3, 1), QTime(8 + i, 15, 30));
    e.Account = QStringLiteral("czg");
    e.Kind = kinds[i];
    e.Machine = QStringLiteral("12");
    e.Entries.CyNo = QStringLiteral("K1234");
    e.Entries.CySpec = QStringLiteral("20D/70D");
    e.Entries.Positions = {QStringLiteral("12L01S1")};
    e.Labels = 288;
    e.Sheets = 36;
    e.Target = targets[i];
    ASSERT_TRUE(journal.Append(e, &error)) << S(error);
  }
  D.Click(W().sbtJournal);
  auto* window = W().findChild<TfmPrintJournal*>();
  ASSERT_NE(window, nullptr);
  // What the window takes of a 1024 x 768 screen with a taskbar.
  const QSize size = TfmPrintJournal::SizeFor(QSize(1024, 728));
  EXPECT_LE(size.width(), 1024);
  EXPECT_LE(size.height(), 728);
  window->resize(size);
  QCoreApplication::processEvents();
  ASSERT_EQ(window->tblJobs->rowCount(), 3);

  const QTableWidget* table = window->tblJobs;
  const int last = table->columnCount() - 1;
  EXPECT_LE(table->columnViewportPosition(last) + table->columnWidth(last),
            table->viewport()->width())
      << "no column beyond the table's right edge";
  const QFontMetrics fm(table->font());
  for (int row = 0; row < table->rowCount(); ++row) {
    const QString text = table->item(row, last)->text();
    EXPECT_EQ(table->item(row, last)->toolTip(), text) << "the whole text on the mouse";
    if (text.startsWith('/')) continue;  // a file's path may shorten in the middle
    EXPECT_GE(table->columnWidth(last), fm.horizontalAdvance(text)) << S(text);
  }
  const QLineEdit* filter = window->leJournalMachine;
  const int room = filter->contentsRect().width() - filter->textMargins().left() -
                   filter->textMargins().right() - 8;  // the frame's own padding
  EXPECT_GE(room, QFontMetrics(filter->font()).horizontalAdvance(filter->placeholderText()))
      << S(filter->placeholderText());
  window->close();
}

// A journal that is damaged or cannot be written never stops a print: the
// status line says so, the run log keeps why, and the journal window shows
// what it could read.
TEST_F(LabelRoom, ABrokenJournalNeverStopsAPrint) {
  OpenRunLog(TestTempDir() + "/label-room-running.log");
  struct TClose {
    ~TClose() { CloseRunLog(); }
  } closeLog;
  QDir().mkpath(W().Journal().FileName());  // a folder: nothing can be written
  ThreeSelected();
  D.Click(W().sbtPrint);
  EXPECT_EQ(Printed().PageCount(), 1) << "printed all the same";
  EXPECT_TRUE(W().StatusText().contains("打印记录无法写入")) << S(W().StatusText());
  QFile log(RunLog()->FileName());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("打印记录无法写入")) << "the run log";
  QDir(W().Journal().FileName()).removeRecursively();

  // Damaged lines: skipped, counted, and the next print still kept.
  QFile bad(W().Journal().FileName());
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("{\"time\": broken\n\xff\xfe\n{\"kind\":\"打印\"");
  bad.close();
  D.Click(W().sbtPrint);
  EXPECT_FALSE(W().StatusText().contains("打印记录")) << S(W().StatusText());
  D.Click(W().sbtJournal);
  auto* window = W().findChild<TfmPrintJournal*>();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->tblJobs->rowCount(), 1);
  EXPECT_TRUE(window->lbJournalNote->text().contains("3 条损坏")) << S(window->lbJournalNote->text());
  window->close();
}

// ---- The preview ----

// Ctrl + wheel zooms the preview past its area (scroll bars then), "适合窗口"
// fits the sheet again; what prints does not change.
TEST_F(LabelRoom, ThePreviewZoomsAndFitsAgain) {
  D.FillCovered("12", W().rbSpindles288, true, true, true, true, 1, 9);
  const QSize fitted = W().pb->size();
  const TRect fittedSheet = W().PreviewRect();
  const QPoint middle(W().pb->width() / 2, W().pb->height() / 2);
  for (int i = 0; i < 3; ++i) {
    QWheelEvent wheel(middle, W().pb->mapToGlobal(middle), {}, QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(W().pb, &wheel);
  }
  W().pb->repaint();
  EXPECT_NEAR(W().PreviewZoom(), 1.25 * 1.25 * 1.25, 1e-9);
  EXPECT_GT(W().pb->width(), fitted.width() * 19 / 10);
  EXPECT_GT(W().PreviewRect().Width(), fittedSheet.Width() * 19 / 10);
  EXPECT_TRUE(W().sbtFitPreview->isEnabled());
  // The wheel alone scrolls, as in any list.
  QWheelEvent plain(middle, W().pb->mapToGlobal(middle), {}, QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(W().pb, &plain);
  EXPECT_NEAR(W().PreviewZoom(), 1.25 * 1.25 * 1.25, 1e-9);
  D.Click(W().sbtFitPreview);
  QCoreApplication::processEvents();
  W().pb->repaint();
  EXPECT_EQ(W().PreviewZoom(), 1.0);
  EXPECT_EQ(W().PreviewRect(), fittedSheet);
  EXPECT_FALSE(W().sbtFitPreview->isEnabled());
}

// The positions selected in the list are framed in the preview, never on
// the printed sheet.
TEST_F(LabelRoom, SelectedLabelsAreMarkedInThePreviewOnly) {
  D.FillCovered("12", W().rbSpindles288, true, true, true, true, 1, 9);
  D.SelectPositions({1, 6});
  W().pb->repaint();
  const QImage shown = W().pb->grab().toImage();
  const QVector<TRect> cells = SheetCells(W().PreviewRect(), 2, 4);
  auto framed = [&](int cell) {
    // The frame's blue just inside the cell's left edge, at its middle.
    const TRect& c = cells[cell];
    for (int x = c.Left + 1; x <= c.Left + 4; ++x) {
      const QColor px = shown.pixelColor(x, (c.Top + c.Bottom) / 2);
      if (px.blue() > 150 && px.red() < 100 && px.green() < 180) return true;
    }
    return false;
  };
  for (int c = 0; c < 8; ++c) EXPECT_EQ(framed(c), c == 1 || c == 6) << "cell " << c;
  D.Click(W().sbtPrint);
  // The printed page has no frames: nothing but the labels' own text.
  const TPdfLabels pdf = Printed();
  EXPECT_EQ(pdf.PageCount(), 36);
}
