// The print journal's file: a job comes back as it went in, the newest first;
// damaged and cut-short lines are skipped and counted, never the end of the
// journal; the oldest jobs go past 90 days or the size limit, and a file that
// cannot be written says why.
#include "labels/print_journal.h"
#include "services/platform/files.h"
#include "tests/labels/label_test_data.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace {
std::string S(const QString& s) { return s.toStdString(); }

const QDateTime kNow(QDate(2026, 12, 17), QTime(9, 30, 15, 250));

TJournalEntry Job(const QDateTime& at, const QString& machine, int labels = 3) {
  TJournalEntry e;
  e.Time = at;
  e.Account = QStringLiteral("操作员");
  e.Kind = QStringLiteral("打印");
  e.Machine = machine;
  e.Entries = FullEntries();
  e.Entries.Positions.clear();
  for (int i = 1; i <= labels; ++i) e.Entries.Positions << machine + "L01S" + QString::number(i);
  e.StartCell = 2;
  e.Target = QStringLiteral("qinghe-pdf");
  e.Sheets = 1;
  e.Labels = labels;
  e.Sheet.PaperWidth = 62.5;
  e.Sheet.OffsetLeft = -1.5;
  return e;
}

QString FreshFile(const char* name) {
  const QString file = TestTempDir() + "/" + name;
  QFile::remove(file);
  return file;
}

void Append(TPrintJournal& journal, const QByteArray& raw) {
  QFile f(journal.FileName());
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write(raw);
}
}  // namespace

TEST(PrintJournal, AJobComesBackAsItWentIn) {
  TPrintJournal journal(FreshFile("journal-roundtrip.jsonl"));
  TJournalEntry job = Job(kNow, QStringLiteral("12"));
  job.Entries.CyNo = QStringLiteral("K1234 \"引号\" \\ 换行\n");
  job.Entries.PageIndex = 1;
  job.Entries.RewindSource = QStringLiteral("A");
  job.Entries.IncludeNylonFibers = false;
  QString error;
  ASSERT_TRUE(journal.Append(job, &error)) << S(error);
  QList<TJournalEntry> read;
  int damaged = -1;
  ASSERT_TRUE(journal.Read(&read, &damaged, &error)) << S(error);
  ASSERT_EQ(read.size(), 1);
  EXPECT_EQ(damaged, 0);
  const TJournalEntry& r = read.first();
  EXPECT_EQ(r.Time, job.Time);
  EXPECT_EQ(r.Account, job.Account);
  EXPECT_EQ(r.Kind, job.Kind);
  EXPECT_EQ(r.Machine, job.Machine);
  EXPECT_EQ(r.Entries.CyNo, job.Entries.CyNo);
  EXPECT_EQ(r.Entries.CySpec, job.Entries.CySpec);
  EXPECT_EQ(r.Entries.DirsIndex, job.Entries.DirsIndex);
  EXPECT_EQ(r.Entries.QualityIndex, job.Entries.QualityIndex);
  EXPECT_EQ(r.Entries.QualityItems, job.Entries.QualityItems);
  EXPECT_EQ(r.Entries.NylonClass, job.Entries.NylonClass);
  EXPECT_EQ(r.Entries.NylonGloss, job.Entries.NylonGloss);
  EXPECT_EQ(r.Entries.Date, job.Entries.Date);
  EXPECT_EQ(r.Entries.PageIndex, 1);
  EXPECT_EQ(r.Entries.RewindSource, "A");
  EXPECT_FALSE(r.Entries.IncludeNylonFibers);
  EXPECT_TRUE(r.Entries.IncludeVLK);
  EXPECT_EQ(r.Entries.Positions, job.Entries.Positions);
  EXPECT_EQ(r.StartCell, 2);
  EXPECT_EQ(r.Target, job.Target);
  EXPECT_EQ(r.Labels, 3);
  EXPECT_EQ(r.Sheet.PaperWidth, 62.5);
  EXPECT_EQ(r.Sheet.OffsetLeft, -1.5);
}

TEST(PrintJournal, NewestFirstAndDamagedLinesSkipped) {
  TPrintJournal journal(FreshFile("journal-damaged.jsonl"));
  QString error;
  ASSERT_TRUE(journal.Append(Job(kNow.addSecs(-60), "12"), &error));
  Append(journal, "not json at all\n{\"time\": \"2026-12-17T09:00:00\"}\n");
  ASSERT_TRUE(journal.Append(Job(kNow, "13"), &error));
  // A copy that died while writing: its line is cut short, without a line
  // end. The next job must still come whole, on a line of its own.
  const QByteArray cut = TPrintJournal::Encode(Job(kNow.addSecs(1), "14"));
  Append(journal, cut.left(cut.size() / 2));
  ASSERT_TRUE(journal.Append(Job(kNow.addSecs(2), "15"), &error)) << S(error);

  QList<TJournalEntry> read;
  int damaged = 0;
  ASSERT_TRUE(journal.Read(&read, &damaged, &error)) << S(error);
  EXPECT_EQ(damaged, 3);
  ASSERT_EQ(read.size(), 3);
  EXPECT_EQ(read[0].Machine, "15");
  EXPECT_EQ(read[1].Machine, "13");
  EXPECT_EQ(read[2].Machine, "12");
}

TEST(PrintJournal, AMissingFileIsAnEmptyJournal) {
  TPrintJournal journal(FreshFile("journal-missing.jsonl"));
  QList<TJournalEntry> read{Job(kNow, "12")};
  int damaged = 1;
  QString error;
  EXPECT_TRUE(journal.Read(&read, &damaged, &error));
  EXPECT_TRUE(read.isEmpty());
  EXPECT_EQ(damaged, 0);
}

TEST(PrintJournal, AFileThatCannotBeWrittenSaysWhy) {
  // A folder where the file should be: nothing can be appended.
  const QString path = TestTempDir() + "/journal-is-a-folder.jsonl";
  QDir().mkpath(path);
  TPrintJournal journal(path);
  QString error;
  EXPECT_FALSE(journal.Append(Job(kNow, "12"), &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(PrintJournal, KeptForNinetyDaysAndWithinItsSize) {
  TPrintJournal journal(FreshFile("journal-prune.jsonl"));
  QString error;
  for (int days : {120, 91, 89, 30, 1, 0})
    ASSERT_TRUE(journal.Append(Job(kNow.addDays(-days), QString::number(days)), &error));
  ASSERT_TRUE(journal.Prune(kNow, &error)) << S(error);
  QList<TJournalEntry> read;
  int damaged = 0;
  ASSERT_TRUE(journal.Read(&read, &damaged, &error));
  QStringList kept;
  for (const TJournalEntry& e : read) kept << e.Machine;
  EXPECT_EQ(kept, QStringList({"0", "1", "30", "89"}));

  // Over the size: the oldest go until it fits; within both limits nothing
  // is written at all.
  const qint64 line = TPrintJournal::Encode(read.first()).size();
  ASSERT_TRUE(journal.Prune(kNow, &error, 2 * line + line / 2)) << S(error);
  ASSERT_TRUE(journal.Read(&read, &damaged, &error));
  kept.clear();
  for (const TJournalEntry& e : read) kept << e.Machine;
  EXPECT_EQ(kept, QStringList({"0", "1"}));
  const QDateTime written = QFileInfo(journal.FileName()).lastModified();
  const QByteArray before = [&] {
    QFile f(journal.FileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  ASSERT_TRUE(journal.Prune(kNow, &error));
  QFile after(journal.FileName());
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), before);
  EXPECT_EQ(QFileInfo(journal.FileName()).lastModified(), written);
}

// Lines this build cannot read as a job are no reason to touch the file: a
// journal that a newer build wrote (before an update was taken back) stays
// whole. When the file is tidied for another reason, such a line is kept as
// it was by its time, and only lines without a time go.
TEST(PrintJournal, LinesItCannotReadSurviveATidyUp) {
  TPrintJournal journal(FreshFile("journal-newer.jsonl"));
  const QByteArray newer =
      "{\"time\":\"2026-12-16T08:00:00.000\",\"kind\":\"打印\",\"format\":2}\n";
  const QByteArray olderNewer =
      "{\"time\":\"2026-01-16T08:00:00.000\",\"kind\":\"打印\",\"format\":2}\n";
  Append(journal, newer + "garbage\n");
  QString error;
  ASSERT_TRUE(journal.Prune(kNow, &error)) << S(error);
  {
    QFile f(journal.FileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), newer + "garbage\n") << "nothing read as a job, nothing dropped";
  }
  QFile::remove(journal.FileName());
  Append(journal, "garbage\n" + olderNewer + newer);
  ASSERT_TRUE(journal.Append(Job(kNow, "12"), &error)) << S(error);
  ASSERT_TRUE(journal.Prune(kNow, &error)) << S(error);
  QFile f(journal.FileName());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), newer + TPrintJournal::Encode(Job(kNow, "12")))
      << "the old line and the garbage went, the newer build's recent line stayed as it was";
}

// Two copies of one account: one tidies the journal (an old job each time,
// so that every tidy-up replaces the file) while the other appends its jobs.
// Not one of the other's jobs may be lost.
TEST(PrintJournal, TwoCopiesLoseNoJob) {
  const QString file = FreshFile("journal-two-copies.jsonl");
  constexpr int kJobs = 150;
  std::atomic<bool> done = false;
  std::thread other([&] {
    TPrintJournal journal(file);
    QString error;
    for (int i = 0; i < kJobs; ++i) {
      EXPECT_TRUE(journal.Append(Job(kNow, QString::number(i), 40), &error)) << S(error);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
  });
  TPrintJournal journal(file);
  QString error;
  int tidied = 0;
  while (!done) {
    ASSERT_TRUE(journal.Append(Job(kNow.addDays(-200), "old", 40), &error)) << S(error);
    ASSERT_TRUE(journal.Prune(kNow, &error)) << S(error);
    ++tidied;
    // A desk tidies once a job, not without a pause: the other copy gets
    // its turn at the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  other.join();
  QList<TJournalEntry> read;
  int damaged = 0;
  ASSERT_TRUE(journal.Read(&read, &damaged, &error)) << S(error);
  QSet<QString> machines;
  for (const TJournalEntry& e : read) machines.insert(e.Machine);
  for (int i = 0; i < kJobs; ++i)
    EXPECT_TRUE(machines.contains(QString::number(i))) << "job " << i << " lost; tidied " << tidied;
  EXPECT_EQ(damaged, 0);
}

// A copy that holds the journal does not make this one's print wait long:
// the job is not kept, and the reason says why.
TEST(PrintJournal, AJournalHeldByAnotherCopySaysSo) {
  const QString file = FreshFile("journal-held.jsonl");
  QLockFile other(file + ".lock");
  ASSERT_TRUE(other.tryLock(0));
  TPrintJournal journal(file);
  QString error;
  EXPECT_FALSE(journal.Append(Job(kNow, "12"), &error));
  EXPECT_EQ(S(error), "另一个青禾正在写打印记录");
  other.unlock();
  EXPECT_TRUE(journal.Append(Job(kNow, "12"), &error)) << S(error);
}

namespace {
QStringList Machines(TPrintJournal& journal) {
  QList<TJournalEntry> read;
  int damaged = 0;
  QString error;
  EXPECT_TRUE(journal.Read(&read, &damaged, &error)) << S(error);
  QStringList machines;
  for (const TJournalEntry& e : read) machines << e.Machine;
  return machines;
}

// What the window does at every job: tidy the journal when needed, then add
// the job.
void PrintAt(TPrintJournal& journal, const QDateTime& now, const QString& machine) {
  QString error;
  ASSERT_TRUE(journal.Prune(now, &error)) << S(error);
  ASSERT_TRUE(journal.Append(Job(now, machine), &error)) << S(error);
}
}  // namespace

// A computer whose clock runs years ahead for one job must not cost the
// journal its jobs, neither then nor once the clock is right again; a line
// from the future stays as it is until it is itself older than 90 days.
TEST(PrintJournal, AClockYearsAheadDropsNoJob) {
  TPrintJournal journal(FreshFile("journal-clock.jsonl"));
  QString error;
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(journal.Append(Job(kNow.addDays(-59 + i), QString::number(i)), &error));
  const QDateTime ahead(QDate(2035, 3, 1), QTime(10, 0));
  PrintAt(journal, ahead, "2035");
  PrintAt(journal, kNow.addSecs(60), "back");
  QStringList all = Machines(journal);
  EXPECT_EQ(all.size(), 62) << S(all.join(' '));
  EXPECT_EQ(all.first(), "2035");
  EXPECT_EQ(all.value(1), "back");

  // The clock right from then on: what grows more than 90 days older than
  // the newest job before now goes, as always; the line from 2035 stays.
  PrintAt(journal, kNow.addDays(40), "40");
  PrintAt(journal, kNow.addDays(41), "41");
  all = Machines(journal);
  QStringList expected{"2035", "41", "40", "back"};
  for (int i = 59; i >= 0; --i)
    if (kNow.addDays(-59 + i) >= kNow.addDays(40).addDays(-90)) expected << QString::number(i);
  EXPECT_EQ(all, expected);
  EXPECT_LT(all.size(), 62) << "jobs older than 90 days went";

  // In 2035, that line is judged by its age like any other.
  PrintAt(journal, ahead.addDays(100), "2035+100");
  PrintAt(journal, ahead.addDays(101), "2035+101");
  EXPECT_EQ(Machines(journal), QStringList({"2035+101", "2035+100"}));
}

// A journal at its size limit is tidied with room to spare, so that the
// next rewrite is many jobs away rather than at the very next one.
TEST(PrintJournal, AtItsSizeLimitATidyUpLeavesRoomForManyJobs) {
  const QString file = FreshFile("journal-limit.jsonl");
  TPrintJournal journal(file);
  const qint64 line = TPrintJournal::Encode(Job(kNow, "0", 40)).size();
  const qint64 limit = 100 * line;
  QString error;
  int n = 0;
  for (; QFileInfo(file).size() <= limit; ++n)
    ASSERT_TRUE(journal.Append(Job(kNow.addSecs(-10000 + n), QString::number(n), 40), &error));
  ASSERT_TRUE(journal.Prune(kNow, &error, limit)) << S(error);
  const qint64 after = QFileInfo(file).size();
  EXPECT_LE(after, limit - limit / 10) << "a tenth of the limit left free";
  EXPECT_GT(after, limit - limit / 10 - 2 * line) << "no more dropped than that";
  // The newest jobs are the ones kept.
  EXPECT_EQ(Machines(journal).first(), QString::number(n - 1));
  // Jobs added up to the limit again cause no rewrite.
  const QByteArray head = [&] {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.read(line) : QByteArray();
  }();
  while (QFileInfo(file).size() + line <= limit) {
    ASSERT_TRUE(journal.Prune(kNow, &error, limit)) << S(error);
    ASSERT_TRUE(journal.Append(Job(kNow.addSecs(-10000 + n), QString::number(n), 40), &error));
    ++n;
  }
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.read(line), head) << "the first job is still the first: nothing was rewritten";
}

namespace {
// A journal of at least `bytes` of jobs of 288 positions each, a minute
// apart and ending a minute before kNow.
void FillJournal(const QString& file, qint64 bytes) {
  QByteArray text;
  const int perLine = TPrintJournal::Encode(Job(kNow, "12", 288)).size();
  const int lines = int(bytes / perLine) + 1;
  for (int i = 0; i < lines; ++i)
    text += TPrintJournal::Encode(Job(kNow.addSecs(-60 * (lines - i)), QString::number(i), 288));
  WriteFileBytes(file, text);
  // On the disk, as a journal written over weeks is: the flush of 10 MB
  // just written is no part of what a job costs.
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  ASSERT_TRUE(SyncToDisk(written));
}
}  // namespace

// A job recorded as the window records it never waits for a rewrite of the
// journal: at its size limit the tidy-up runs beside the window, and the
// jobs recorded meanwhile are all kept. On a machine shared with builds a
// thread may lose the processor for longer than the bound itself: the best
// of three rounds counts.
TEST(PrintJournal, RecordingAJobNeverWaitsForATidyUp) {
  const QString file = FreshFile("journal-record.jsonl");
  qint64 best = std::numeric_limits<qint64>::max();
  for (int round = 0; round < 3 && best >= 50; ++round) {
    SCOPED_TRACE(round);
    FillJournal(file, TPrintJournal::kMaxBytes);
    ASSERT_GT(QFileInfo(file).size(), TPrintJournal::kMaxBytes);
    TPrintJournal journal(file);
    QStringList failures;
    journal.TidyUpFailed = [&](const QString& error) { failures << error; };
    journal.RecordFailed = [&](const QString& error) { failures << error; };
    QString error;
    qint64 longest = 0;
    for (int i = 0; i < 20; ++i) {
      QElapsedTimer t;
      t.start();
      ASSERT_TRUE(journal.Record(Job(kNow.addMSecs(i), "new" + QString::number(i), 288), &error))
          << S(error);
      longest = std::max(longest, t.elapsed());
    }
    best = std::min(best, longest);
    // Shown at once, even those the tidy-up has yet to add.
    EXPECT_EQ(Machines(journal).mid(0, 20).join(' ').count("new"), 20);
    journal.WaitForTidyUp();
    EXPECT_EQ(failures, QStringList());
    const qint64 size = QFileInfo(file).size();
    EXPECT_LE(size, TPrintJournal::kMaxBytes - TPrintJournal::kTidyMargin + 20 * 8192);
    const QStringList kept = Machines(journal);
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(kept.value(i), "new" + QString::number(19 - i)) << "every job recorded is kept";
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList({"journal-record.jsonl*"}, QDir::Files),
              QStringList({"journal-record.jsonl", "journal-record.jsonl.lock"}))
        << "nothing left of the tidy-up";
  }
  EXPECT_LT(best, 50) << "ms the window waited for one job, at most";
}
