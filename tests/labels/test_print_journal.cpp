// The print journal's file: a job comes back as it went in, the newest first;
// damaged and cut-short lines are skipped and counted, never the end of the
// journal; the oldest jobs go past 90 days or the size limit, and a file that
// cannot be written says why.
#include "labels/print_journal.h"
#include "tests/labels/label_test_data.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
