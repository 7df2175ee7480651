#pragma once

#include "labels/label_entries.h"
#include "labels/sheet_layout.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <thread>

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
//
// Age is judged against the current time and against the newest job the
// journal holds that is not dated after it: a clock that runs ahead for a
// while (a computer set to 2035) drops no job, and a line from the future
// stays as it is until it has grown old itself.
class TPrintJournal {
 public:
  static constexpr int kKeepDays = 90;
  static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;
  // What a tidy-up at the size limit leaves free (a tenth of a smaller
  // limit): the next rewrite is that many bytes of jobs away.
  static constexpr qint64 kTidyMargin = 1024 * 1024;

  explicit TPrintJournal(QString fileName);
  // Waits for a tidy-up still at work.
  ~TPrintJournal();
  TPrintJournal(const TPrintJournal&) = delete;
  TPrintJournal& operator=(const TPrintJournal&) = delete;
  const QString& FileName() const { return FFileName; }

  // Adds the job; false, with the reason in `error`, when it cannot be kept.
  bool Append(const TJournalEntry& entry, QString* error);

  // What the window does at every job: adds it, and when the journal is
  // past one of its limits (told by its size, first and last lines, before
  // this job is added), tidies it on a thread of its own. The caller never
  // waits for a rewrite, nor for the disk while one is being flushed: a job
  // recorded meanwhile is added by that thread once it is done (and Read
  // shows it already). False, with the reason, when the job cannot be kept
  // now; when it cannot be kept later, RecordFailed says why. Both callbacks
  // are called on the tidy-up's thread.
  bool Record(const TJournalEntry& entry, QString* error);
  std::function<void(const QString& error)> TidyUpFailed;
  std::function<void(const QString& error)> RecordFailed;
  // Returns once no tidy-up of this object is at work and every job
  // recorded meanwhile is in the file.
  void WaitForTidyUp();

  // The jobs, newest first. Lines that are not a job (damaged, cut short)
  // are skipped and counted in `damaged`. A missing file is an empty
  // journal; one that cannot be read gives false and the reason.
  bool Read(QList<TJournalEntry>* entries, int* damaged, QString* error) const;

  // Drops the jobs more than kKeepDays older than both `now` and the newest
  // job not after `now`; over maxBytes, then the oldest ones until the file
  // is within maxBytes less the margin; damaged lines go with them. The file
  // is replaced whole or not at all, and the jobs kept are their lines as
  // they were, in time order. Nothing happens while it is within both
  // limits, or while no line says when it was written. Cheap then: the size
  // and the first and last lines. On the caller's thread.
  bool Prune(const QDateTime& now, QString* error, qint64 maxBytes = kMaxBytes,
             int keepDays = kKeepDays);

  // The line for one job, and the job of one line (false for a damaged one).
  static QByteArray Encode(const TJournalEntry& entry);
  static bool Decode(const QByteArray& line, TJournalEntry* entry);

  // What a tidy-up is to do: drop the lines before Cutoff (a time as
  // LineKey gives it; empty: none for their age) and keep at most KeepBytes.
  struct TTidyUp {
    bool Needed = false;
    QByteArray Cutoff;
    qint64 KeepBytes = 0;
  };

 private:
  // With the journal's lock held.
  bool AppendLocked(const TJournalEntry& entry, QString* error);
  bool PlanTidyUp(const QDateTime& now, qint64 maxBytes, int keepDays, TTidyUp* plan,
                  QString* error) const;
  bool TidyUp(const TTidyUp& plan, QString* error);

  QString FFileName;
  // Guards the two below; the thread is started and joined by the caller's
  // thread only.
  mutable std::mutex FTidyMutex;
  bool FTidying = false;
  QList<TJournalEntry> FPending;  // recorded while a tidy-up was at work
  std::thread FTidyThread;
};
