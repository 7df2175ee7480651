#pragma once

#include "labels/label_entries.h"
#include "labels/sheet_layout.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One job as it left the desk: what was printed (or exported) where, with
// everything needed to print its labels again exactly as they were.
struct TJournalEntry {
  QDateTime Time;
  QString Account;
  QString Kind;     // "打印", "导出PDF", "打印对位页" or "重新打印"
  QString Machine;  // the active page's machine number (BF or DT by Entries.PageIndex)
  // The labels' entries; Positions holds the job's labels only, in order.
  TLabelEntries Entries;
  int StartCell = 1;  // the first cell used on the first sheet
  QString Target;     // the printer, or the file exported to
  int Sheets = 0, Labels = 0;
  TSheetSpec Sheet;
};

// The desk's print journal: one JSON object a line in a text file of the
// operator's data folder, appended at every job. A line is written whole in
// one write, so a program that dies while writing leaves at most one broken
// last line, which reading skips like any other damaged line. Kept for 90
// days and to about 10 MB, the oldest jobs going first.
class TPrintJournal {
 public:
  static constexpr int kKeepDays = 90;
  static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;

  explicit TPrintJournal(QString fileName);
  const QString& FileName() const { return FFileName; }

  // Adds the job; false, with the reason in `error`, when it cannot be kept.
  bool Append(const TJournalEntry& entry, QString* error);

  // The jobs, newest first. Lines that are not a job (damaged, cut short)
  // are skipped and counted in `damaged`. A missing file is an empty
  // journal; one that cannot be read gives false and the reason.
  bool Read(QList<TJournalEntry>* entries, int* damaged, QString* error) const;

  // Drops the jobs older than kKeepDays before `now`, then the oldest ones
  // until the file is within kMaxBytes, and damaged lines with them; the file
  // is replaced whole or not at all, and the jobs kept are their lines as
  // they were. Nothing happens while it is within both limits, or while no
  // line says when it was written. Cheap then: the size and the first line.
  bool Prune(const QDateTime& now, QString* error, qint64 maxBytes = kMaxBytes,
             int keepDays = kKeepDays);

  // The line for one job, and the job of one line (false for a damaged one).
  static QByteArray Encode(const TJournalEntry& entry);
  static bool Decode(const QByteArray& line, TJournalEntry* entry);

 private:
  QString FFileName;
};
