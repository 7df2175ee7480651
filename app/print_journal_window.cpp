/*
 * Shows the print journal as a filterable table and hands a chosen job back to the main window to
 * be printed again. Reload reads the journal into FAll, Filter copies the matching entries to
 * FShown and rebuilds the table from them, and JobChosen lists the selected row's positions. A
 * table row number is also the index into FShown, and a row of the position list is also the index
 * into that job's Positions, so neither widget may be sorted or filled without its source. Each
 * change of a filter works on FAll in memory; the journal itself is read again only by Reload,
 * which also follows every reprint attempt.
 */
#include "app/print_journal_window.h"

#include "app/main_window.h"
#include "services/run_log.h"
#include "services/text_convert.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QString MachineText(const TJournalEntry& e) {
  // No machine gives an empty cell rather than a bare prefix.
  if (e.Machine.isEmpty()) return QString();
  return (e.Entries.PageIndex == 0 ? QStringLiteral("BF") : QStringLiteral("DT")) + e.Machine;
}

// A machine typed into the filter: "12", "BF12" or "DT5"; BF and DT name the
// page, a bare number either, and BF or DT alone every machine of its page.
bool MachineMatches(const TJournalEntry& e, QString filter) {
  filter = TrimText(filter).toUpper();
  if (filter.isEmpty()) return true;
  // -1 stands for either page; 0 and 1 are compared with the entry's PageIndex below.
  int page = -1;
  if (filter.startsWith(QLatin1String("BF"))) page = 0;
  if (filter.startsWith(QLatin1String("DT"))) page = 1;
  // Trimmed a second time so that "BF 12" works as well as "BF12": both leave "12".
  if (page >= 0) filter = TrimText(filter.mid(2));
  // The whole number must match, so "1" does not find machine 12. The filter was upper-cased
  // above, hence the comparison that ignores case. With nothing left after the prefix, an entry
  // still needs some machine number to match.
  const bool machine = filter.isEmpty() ? !e.Machine.isEmpty()
                                        : e.Machine.compare(filter, Qt::CaseInsensitive) == 0;
  return machine && (page < 0 || e.Entries.PageIndex == page);
}
}  // namespace

TfmPrintJournal::TfmPrintJournal(TfmMain* main) : QDialog(main), FMain(main) {
  setObjectName(QStringLiteral("fmPrintJournal"));
  setFont(main->font());  // a window of its own: it does not take the main window's
  setWindowTitle(QStringLiteral("打印记录"));

  auto* root = new QVBoxLayout(this);
  auto* filters = new QHBoxLayout;
  filters->addWidget(new QLabel(QStringLiteral("机台"), this));
  leJournalMachine = new QLineEdit(this);
  leJournalMachine->setObjectName(QStringLiteral("leJournalMachine"));
  leJournalMachine->setPlaceholderText(QStringLiteral("全部，或 12、BF12、DT5"));
  // Wide enough for its whole hint, frame and margins included.
  leJournalMachine->setMinimumWidth(
      leJournalMachine->fontMetrics().horizontalAdvance(leJournalMachine->placeholderText()) + 20);
  filters->addWidget(leJournalMachine);
  chbJournalDate = new QCheckBox(QStringLiteral("只看这一天"), this);
  chbJournalDate->setObjectName(QStringLiteral("chbJournalDate"));
  filters->addWidget(chbJournalDate);
  dtpJournalDate = new QDateEdit(QDate::currentDate(), this);
  dtpJournalDate->setObjectName(QStringLiteral("dtpJournalDate"));
  dtpJournalDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  dtpJournalDate->setCalendarPopup(true);
  filters->addWidget(dtpJournalDate);
  filters->addStretch(1);
  root->addLayout(filters);

  auto* body = new QHBoxLayout;
  // The order of these nine columns is fixed in two other places: Filter fills its cells in the
  // same order, and FitColumns treats the last column specially.
  tblJobs = new QTableWidget(0, 9, this);
  tblJobs->setObjectName(QStringLiteral("tblJobs"));
  tblJobs->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("账户"),
                                      QStringLiteral("类型"), QStringLiteral("机台"),
                                      QStringLiteral("批号"), QStringLiteral("规格"),
                                      QStringLiteral("标签"), QStringLiteral("页"),
                                      QStringLiteral("打印机或文件")});
  tblJobs->setSelectionBehavior(QAbstractItemView::SelectRows);
  // JobChosen and ReprintClicked look only at the first selected range, which relies on at most
  // one row being selected.
  tblJobs->setSelectionMode(QAbstractItemView::SingleSelection);
  tblJobs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblJobs->verticalHeader()->hide();
  // FitColumns keeps every column within the width; a path shortened keeps
  // its file's name in view.
  tblJobs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tblJobs->setTextElideMode(Qt::ElideMiddle);
  body->addWidget(tblJobs, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(new QLabel(QStringLiteral("这次打印的锭位（可以只选一部分）"), this));
  lbxJobPositions = new QListWidget(this);
  lbxJobPositions->setObjectName(QStringLiteral("lbxJobPositions"));
  lbxJobPositions->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lbxJobPositions->setFixedWidth(170);
  side->addWidget(lbxJobPositions, 1);
  sbtReprint = new QPushButton(QStringLiteral("重新打印"), this);
  sbtReprint->setObjectName(QStringLiteral("sbtReprint"));
  sbtReprint->setToolTip(QStringLiteral(
      "按原来的内容，在选定的打印机和当前的标签纸上再打印一次；选了锭位就只打印选中的"));
  sbtReprint->setEnabled(false);
  side->addWidget(sbtReprint);
  body->addLayout(side);
  root->addLayout(body, 1);

  auto* bottom = new QHBoxLayout;
  lbJournalNote = new QLabel(this);
  lbJournalNote->setObjectName(QStringLiteral("lbJournalNote"));
  bottom->addWidget(lbJournalNote, 1);
  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  bottom->addWidget(close);
  root->addLayout(bottom);

  // Connected only after every widget exists, because Filter and JobChosen use nearly all of them.
  // Changing the date refilters even while its check box is off; the rows stay the same then, but
  // the selection is lost.
  connect(leJournalMachine, &QLineEdit::textChanged, this, &TfmPrintJournal::Filter);
  connect(chbJournalDate, &QCheckBox::toggled, this, &TfmPrintJournal::Filter);
  connect(dtpJournalDate, &QDateEdit::dateChanged, this, &TfmPrintJournal::Filter);
  connect(tblJobs, &QTableWidget::itemSelectionChanged, this, &TfmPrintJournal::JobChosen);
  connect(sbtReprint, &QPushButton::clicked, this, &TfmPrintJournal::ReprintClicked);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  resize(SizeFor(screen()->availableGeometry().size()));
}

QSize TfmPrintJournal::SizeFor(const QSize& available) {
  // As wide as the screen's free area allows up to 1000 (less the window's
  // frame), and never narrower than the 900 its columns were laid out for.
  return {std::max(900, std::min(1000, available.width() - 24)), 520};
}

void TfmPrintJournal::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  FitColumns();
}

void TfmPrintJournal::FitColumns() {
  // Sets each column to its natural width first, so the widths read below do not carry over cuts
  // from an earlier call. The rows must already be filled.
  tblJobs->resizeColumnsToContents();
  const int columns = tblJobs->columnCount();
  const int room = tblJobs->viewport()->width();
  if (columns == 0 || room <= 0) return;
  const int last = columns - 1;
  QList<int> widths;
  int total = 0;
  for (int c = 0; c < columns; ++c) {
    widths << tblJobs->columnWidth(c);
    total += widths.last();
  }
  // The printer or file takes what is left; short of room, it gives way
  // first (a path shortened in the middle keeps its file's name), down to
  // its heading.
  const int lastLeast = std::min(widths[last], tblJobs->horizontalHeader()->sectionSizeHint(last));
  const int others = total - widths[last];
  if (others + lastLeast <= room) {
    // With room 900 and the others taking 600, the last column gets 300, whether its own text
    // needs more or less.
    tblJobs->setColumnWidth(last, room - others);
    return;
  }
  // Then the widest of the others are cut to one common width, as little as
  // fits them all.
  tblJobs->setColumnWidth(last, lastLeast);
  const int rest = room - lastLeast;
  QList<int> sorted = widths.mid(0, last);
  std::sort(sorted.begin(), sorted.end());
  // Goes from the narrowest column up, sharing what is left evenly among those remaining. Widths
  // 40, 60, 100 and 200 with 300 to share: 40 is below 75, 60 is below 86, then 100 reaches 200 /
  // 2, so the cap is 100 and the sum 40 + 60 + 100 + 100. Whole-number division may leave a few
  // pixels over. The max guards against dividing by zero when the table has a single column.
  int cap = rest / std::max(1, int(sorted.size())), below = 0;
  for (int i = 0; i < sorted.size(); ++i) {
    const int even = (rest - below) / int(sorted.size() - i);
    if (sorted[i] >= even) {
      cap = even;
      break;
    }
    below += sorted[i];
  }
  for (int c = 0; c < last; ++c) tblJobs->setColumnWidth(c, std::min(widths[c], cap));
}

void TfmPrintJournal::Reload() {
  int damaged = 0;
  QString error;
  // The note is kept in a field because Filter rewrites the label on every change and must be able
  // to repeat it until the next reading.
  FNote.clear();
  if (!FMain->Journal().Read(&FAll, &damaged, &error)) {
    FNote = QStringLiteral("打印记录无法读取：%1").arg(error);
    LogWarning(QStringLiteral("打印记录无法读取：%1（%2）").arg(FMain->Journal().FileName(), error));
  } else if (damaged > 0) {
    FNote = QStringLiteral("打印记录中有 %1 条损坏，已略过").arg(damaged);
    LogWarning(QStringLiteral("打印记录中有 %1 行无法读取，已略过：%2")
                   .arg(damaged)
                   .arg(FMain->Journal().FileName()));
  }
  // Also runs after a failed reading, since Filter is what puts the note on the window.
  Filter();
}

void TfmPrintJournal::Filter() {
  FShown.clear();
  for (const TJournalEntry& e : FAll) {
    if (!MachineMatches(e, leJournalMachine->text())) continue;
    if (chbJournalDate->isChecked() && e.Time.date() != dtpJournalDate->date()) continue;
    FShown.append(e);
  }
  // Emptying the table first drops the old items and the selection, so a selected row number
  // cannot pass to a different job.
  tblJobs->setRowCount(0);
  tblJobs->setRowCount(FShown.size());
  for (int row = 0; row < FShown.size(); ++row) {
    const TJournalEntry& e = FShown[row];
    const QStringList cells = {e.Time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                               e.Account,
                               e.Kind,
                               MachineText(e),
                               e.Entries.CyNo,
                               e.Entries.CySpec,
                               QString::number(e.Labels),
                               QString::number(e.Sheets),
                               e.Target};
    for (int col = 0; col < cells.size(); ++col) {
      auto* item = new QTableWidgetItem(cells[col]);
      item->setToolTip(cells[col]);
      tblJobs->setItem(row, col, item);
    }
  }
  FitColumns();
  // The note goes in last, so a percent sign in an error text is not taken for a placeholder.
  lbJournalNote->setText(FNote.isEmpty() ? QStringLiteral("共 %1 条").arg(FShown.size())
                                         : QStringLiteral("共 %1 条；%2").arg(FShown.size()).arg(FNote));
  // Called directly, so the position list and the button match the new rows even when there was no
  // selection to lose.
  JobChosen();
}

void TfmPrintJournal::JobChosen() {
  lbxJobPositions->clear();
  const QList<QTableWidgetSelectionRange> ranges = tblJobs->selectedRanges();
  const int row = ranges.isEmpty() ? -1 : ranges.first().topRow();
  // Nothing selected, or a row outside FShown, leaves the position list empty and the button off.
  if (row < 0 || row >= FShown.size()) {
    sbtReprint->setEnabled(false);
    return;
  }
  lbxJobPositions->addItems(FShown[row].Entries.Positions);
  sbtReprint->setEnabled(!FShown[row].Entries.Positions.isEmpty());
}

void TfmPrintJournal::ReprintClicked() {
  const QList<QTableWidgetSelectionRange> ranges = tblJobs->selectedRanges();
  if (ranges.isEmpty()) return;
  // A copy, so the job stays whole if FShown is rebuilt while the reprint is running.
  const TJournalEntry job = FShown.value(ranges.first().topRow());
  // Selecting the first and third position gives 0 and 2. Selecting none leaves the list empty,
  // which Reprint takes as the whole job.
  QList<int> positions;
  for (int i = 0; i < lbxJobPositions->count(); ++i)
    if (lbxJobPositions->item(i)->isSelected()) positions << i;
  // An error must not leave this slot for the event loop; caught here, it is shown in a box and
  // the reload below still runs.
  try {
    FMain->Reprint(job, positions);
  } catch (const std::exception& e) {
    FMain->ShowFailure(e);
  }
  // Brings in what the reprint added to the journal. The table is rebuilt, so the job has to be
  // selected again before another reprint.
  Reload();
}
