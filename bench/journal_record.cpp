// journal_record: what recording one job in the print journal costs the
// window, with the journal at 1 MB, at 9.9 MB and just past its 10 MB limit
// (where the job sets off a tidy-up), and what that tidy-up costs on its own
// thread.
//
//   journal_record WORK-DIR [ROUNDS]
//
// Jobs of one covering machine (288 positions, about 4 KB a line), a minute
// apart. Prints "figure TAB value" lines, medians over the rounds, in ms.
#include "labels/print_journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
const QDateTime kNow(QDate(2026, 12, 17), QTime(9, 30));

TJournalEntry Job(const QDateTime& at, int n) {
  TJournalEntry e;
  e.Time = at;
  e.Account = QStringLiteral("操作员");
  e.Kind = QStringLiteral("打印");
  e.Machine = QString::number(n % 300);
  e.Entries.CyNo = QStringLiteral("K1234");
  e.Entries.CySpec = QStringLiteral("20D/70D");
  for (int i = 1; i <= 288; ++i)
    e.Entries.Positions << QStringLiteral("BF12L%1S%2").arg((i - 1) / 24 + 1).arg(i);
  e.Target = QStringLiteral("qinghe-pdf");
  e.Sheets = 36;
  e.Labels = 288;
  return e;
}

// The journal's text at `bytes` or just past it.
QByteArray Journal(qint64 bytes) {
  const qint64 perLine = TPrintJournal::Encode(Job(kNow, 0)).size();
  const int lines = int(bytes / perLine) + 1;
  QByteArray text;
  text.reserve(lines * perLine);
  for (int i = 0; i < lines; ++i)
    text += TPrintJournal::Encode(Job(kNow.addSecs(-60 * (lines - i)), i));
  return text;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Write(const QString& file, const QByteArray& text) {
  QFile::remove(file);
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
    std::fprintf(stderr, "journal_record: cannot write %s\n", qPrintable(file));
    std::exit(1);
  }
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: journal_record WORK-DIR [ROUNDS]\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  QDir().mkpath(dir);
  const QString file = dir + "/journal.jsonl";
  const struct {
    const char* Name;
    qint64 Bytes;
  } sizes[] = {{"1MB", 1 << 20},
               {"9_9MB", TPrintJournal::kMaxBytes - TPrintJournal::kMaxBytes / 100},
               {"10MB", TPrintJournal::kMaxBytes}};
  constexpr int kJobs = 20;
  for (const auto& size : sizes) {
    const QByteArray text = Journal(size.Bytes);
    std::vector<double> record, tidy;
    for (int r = 0; r < rounds; ++r) {
      Write(file, text);
      TPrintJournal journal(file);
      QString error;
      journal.TidyUpFailed = [](const QString& e) {
        std::fprintf(stderr, "journal_record: tidy-up failed: %s\n", qPrintable(e));
        std::exit(1);
      };
      // Past the limit the first job sets the tidy-up off: that one job is
      // the figure, and the tidy-up it started is timed to its end.
      const int jobs = size.Bytes >= TPrintJournal::kMaxBytes ? 1 : kJobs;
      QElapsedTimer t;
      t.start();
      for (int i = 0; i < jobs; ++i)
        if (!journal.Record(Job(kNow.addMSecs(i), i), &error)) {
          std::fprintf(stderr, "journal_record: %s\n", qPrintable(error));
          return 1;
        }
      record.push_back(t.nsecsElapsed() / 1e6 / jobs);
      journal.WaitForTidyUp();
      tidy.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("journal_record_job_ms_%s\t%.3f\n", size.Name, Median(record));
    if (size.Bytes >= TPrintJournal::kMaxBytes)
      std::printf("journal_tidy_up_ms_%s\t%.1f\n", size.Name, Median(tidy));
  }
  QFile::remove(file);
  return 0;
}
