#pragma once

#include "labels/print_journal.h"

#include <QDialog>
#include <QList>
#include <QSize>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class TfmMain;

// "打印记录": the desk's jobs, newest first, filtered by machine and day;
// a job chosen shows its positions, and "重新打印" prints it again, whole or
// the positions chosen, through the main window. Not modal: the operator may
// go on working beside it.
class TfmPrintJournal : public QDialog {
  Q_OBJECT
 public:
  explicit TfmPrintJournal(TfmMain* main);

  // The window's size on a screen whose free area is `available`: room for
  // every column of a day's jobs, the printer or file last, within the area
  // (a 1024 x 768 screen with its taskbar included).
  static QSize SizeFor(const QSize& available);

  // Reads the journal again and shows it as the filters say.
  void Reload();
  // The jobs shown, in the table's order.
  const QList<TJournalEntry>& Shown() const { return FShown; }

  QLineEdit* leJournalMachine;
  QCheckBox* chbJournalDate;
  QDateEdit* dtpJournalDate;
  QTableWidget* tblJobs;
  QListWidget* lbxJobPositions;
  QLabel* lbJournalNote;
  QPushButton* sbtReprint;

 private:
  void Filter();
  // Every column within the table's width: the widest give way first, their
  // texts shortened in the middle (whole in their tooltips).
  void FitColumns();
  void JobChosen();
  void ReprintClicked();

  TfmMain* FMain;
  QList<TJournalEntry> FAll, FShown;
  QString FNote;  // what reading found wrong, if anything

 protected:
  void resizeEvent(QResizeEvent* e) override;
};
