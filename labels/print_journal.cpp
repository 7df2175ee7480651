#include "labels/print_journal.h"

#include "services/platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

using TJson = nlohmann::ordered_json;

namespace {
std::string U(const QString& s) { return s.toStdString(); }
QString Q(const TJson& j) { return QString::fromStdString(j.get<std::string>()); }

QStringList QList_(const TJson& j) {
  QStringList out;
  for (const TJson& v : j) out << Q(v);
  return out;
}

TJson Array(const QStringList& list) {
  TJson a = TJson::array();
  for (const QString& s : list) a.push_back(U(s));
  return a;
}

// Two copies of one account share the journal. A tidy-up replaces the file,
// which would lose a job the other copy appends between its reading and its
// replacing; and on Windows an append is a seek to the end and a write, so
// two could land on one place. A lock beside the file keeps them apart; the
// lock of a copy that died goes with it. Taking it costs no write to the
// disk, so a job never waits behind a tidy-up's flush.
class TJournalLock {
 public:
  explicit TJournalLock(const QString& fileName) : FLock(fileName + QStringLiteral(".lock")) {}
  bool Take(QString* error) {
    if (FLock.TryLock(2000)) return true;
    *error = FLock.HeldByAnother() ? QStringLiteral("另一个青禾正在写打印记录")
                                   : QStringLiteral("无法锁定打印记录");
    return false;
  }

 private:
  TFileLock FLock;
};

// A time as text that sorts like the time: local, yyyy-MM-ddTHH:mm:ss.zzz,
// the form Encode writes.
QByteArray TimeKey(const QDateTime& time) {
  return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1();
}

bool HasKeyShape(QByteArrayView t) {
  static const char shape[] = "dddd-dd-ddTdd:dd:dd.ddd";
  if (t.size() != 23) return false;
  for (int i = 0; i < 23; ++i)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != shape[i])
      return false;
  return true;
}

// The time of one line as TimeKey gives it, without reading the rest: a line
// that a newer build wrote, with fields this one does not know, keeps its
// place by its time. Empty for a damaged line. The lines this program writes
// (the time first, in TimeKey's form) are read at a glance, so that a 10 MB
// journal is tidied in milliseconds; any other line is read as JSON.
QByteArray LineKey(QByteArrayView line) {
  static constexpr QByteArrayView prefix("{\"time\":\"");
  if (line.startsWith(prefix) && line.size() > prefix.size() + 24 && line.endsWith('}') &&
      line[prefix.size() + 23] == '"' && HasKeyShape(line.sliced(prefix.size(), 23)))
    return line.sliced(prefix.size(), 23).toByteArray();
  const TJson j = TJson::parse(line.begin(), line.end(), nullptr, false);
  if (!j.is_object() || !j.contains("time") || !j.at("time").is_string()) return {};
  const QDateTime time = QDateTime::fromString(Q(j.at("time")), Qt::ISODateWithMs);
  return time.isValid() ? TimeKey(time) : QByteArray();
}

// The lines of a piece of the file, without their line ends and blanks.
QList<QByteArrayView> Lines(QByteArrayView bytes) {
  QList<QByteArrayView> lines;
  qsizetype pos = 0;
  while (pos < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', pos);
    if (end < 0) end = bytes.size();
    const QByteArrayView line = bytes.sliced(pos, end - pos).trimmed();
    if (!line.isEmpty()) lines.append(line);
    pos = end + 1;
  }
  return lines;
}

// How much of the file's head and tail the plan of a tidy-up reads.
constexpr qint64 kGlance = 64 * 1024;
}  // namespace

TPrintJournal::TPrintJournal(QString fileName) : FFileName(std::move(fileName)) {}

TPrintJournal::~TPrintJournal() { WaitForTidyUp(); }

QByteArray TPrintJournal::Encode(const TJournalEntry& e) {
  const TLabelEntries& l = e.Entries;
  TJson j;
  j["time"] = U(e.Time.toString(Qt::ISODateWithMs));
  j["account"] = U(e.Account);
  j["kind"] = U(e.Kind);
  j["page"] = l.PageIndex;
  j["machine"] = U(e.Machine);
  j["batch"] = U(l.CyNo);
  j["spec"] = U(l.CySpec);
  j["twist"] = l.DirsIndex;
  j["quality"] = l.QualityIndex;
  j["quality_items"] = Array(l.QualityItems);
  j["nylon_class"] = U(l.NylonClass);
  j["nylon_gloss"] = U(l.NylonGloss);
  j["source"] = U(l.RewindSource);
  j["date"] = U(l.Date.toString(Qt::ISODate));
  j["content"] = {{"company", l.IncludeVLK},          {"nylon_spec", l.IncludeNylonSpec},
                  {"nylon_fibers", l.IncludeNylonFibers}, {"cy_info", l.IncludeCyInfo},
                  {"nylon_character", l.IncludeNylonCharacter},
                  {"date_and_position", l.IncludeDateAndPos},
                  {"quality", l.IncludeQualityLevel}};
  j["positions"] = Array(l.Positions);
  j["start_cell"] = e.StartCell;
  j["target"] = U(e.Target);
  j["sheets"] = e.Sheets;
  j["labels"] = e.Labels;
  j["sheet"] = {{"width", e.Sheet.PaperWidth}, {"height", e.Sheet.PaperHeight},
                {"rows", e.Sheet.Rows},        {"cols", e.Sheet.Cols},
                {"top", e.Sheet.OffsetTop},    {"left", e.Sheet.OffsetLeft}};
  return QByteArray::fromStdString(j.dump()) + '\n';
}

bool TPrintJournal::Decode(const QByteArray& line, TJournalEntry* e) {
  try {
    const TJson j = TJson::parse(line.toStdString());
    TLabelEntries& l = e->Entries;
    e->Time = QDateTime::fromString(Q(j.at("time")), Qt::ISODateWithMs);
    if (!e->Time.isValid()) return false;
    e->Account = Q(j.at("account"));
    e->Kind = Q(j.at("kind"));
    l.PageIndex = j.at("page").get<int>();
    e->Machine = Q(j.at("machine"));
    l.CyNo = Q(j.at("batch"));
    l.CySpec = Q(j.at("spec"));
    l.DirsIndex = j.at("twist").get<int>();
    l.QualityIndex = j.at("quality").get<int>();
    l.QualityItems = QList_(j.at("quality_items"));
    l.NylonClass = Q(j.at("nylon_class"));
    l.NylonGloss = Q(j.at("nylon_gloss"));
    l.RewindSource = Q(j.at("source"));
    l.Date = QDate::fromString(Q(j.at("date")), Qt::ISODate);
    const TJson& c = j.at("content");
    l.IncludeVLK = c.at("company").get<bool>();
    l.IncludeNylonSpec = c.at("nylon_spec").get<bool>();
    l.IncludeNylonFibers = c.at("nylon_fibers").get<bool>();
    l.IncludeCyInfo = c.at("cy_info").get<bool>();
    l.IncludeNylonCharacter = c.at("nylon_character").get<bool>();
    l.IncludeDateAndPos = c.at("date_and_position").get<bool>();
    l.IncludeQualityLevel = c.at("quality").get<bool>();
    l.Positions = QList_(j.at("positions"));
    e->StartCell = j.at("start_cell").get<int>();
    e->Target = Q(j.at("target"));
    e->Sheets = j.at("sheets").get<int>();
    e->Labels = j.at("labels").get<int>();
    const TJson& s = j.at("sheet");
    e->Sheet.PaperWidth = s.at("width").get<double>();
    e->Sheet.PaperHeight = s.at("height").get<double>();
    e->Sheet.Rows = s.at("rows").get<int>();
    e->Sheet.Cols = s.at("cols").get<int>();
    e->Sheet.OffsetTop = s.at("top").get<double>();
    e->Sheet.OffsetLeft = s.at("left").get<double>();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TPrintJournal::Append(const TJournalEntry& entry, QString* error) {
  QDir().mkpath(QFileInfo(FFileName).absolutePath());
  TJournalLock lock(FFileName);
  if (!lock.Take(error)) return false;
  return AppendLocked(entry, error);
}

bool TPrintJournal::AppendLocked(const TJournalEntry& entry, QString* error) {
  QFile f(FFileName);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
    *error = f.errorString();
    return false;
  }
  // A broken last line (a copy that died while writing) must not swallow
  // this job: it starts on a line of its own.
  QByteArray line = Encode(entry);
  if (f.size() > 0) {
    QFile tail(FFileName);
    if (tail.open(QIODevice::ReadOnly) && tail.seek(f.size() - 1) && tail.read(1) != "\n")
      line.prepend('\n');
  }
  if (f.write(line) != line.size() || !f.flush()) {
    *error = f.errorString();
    return false;
  }
  return true;
}

bool TPrintJournal::Read(QList<TJournalEntry>* entries, int* damaged, QString* error) const {
  entries->clear();
  *damaged = 0;
  {
    std::lock_guard guard(FTidyMutex);
    *entries = FPending;
  }
  QFile f(FFileName);
  if (!f.exists()) return true;
  if (!f.open(QIODevice::ReadOnly)) {
    *error = f.errorString();
    return false;
  }
  while (!f.atEnd()) {
    const QByteArray line = f.readLine().trimmed();
    if (line.isEmpty()) continue;
    TJournalEntry e;
    if (Decode(line, &e))
      entries->append(e);
    else
      ++*damaged;
  }
  // Appended in time order; two copies of one account may interleave.
  std::stable_sort(entries->begin(), entries->end(),
                   [](const TJournalEntry& a, const TJournalEntry& b) { return a.Time > b.Time; });
  return true;
}

bool TPrintJournal::PlanTidyUp(const QDateTime& now, qint64 maxBytes, int keepDays,
                               TTidyUp* plan, QString* error) const {
  *plan = TTidyUp();
  plan->KeepBytes = maxBytes - std::min(kTidyMargin, maxBytes / 10);
  QFile f(FFileName);
  if (!f.exists()) return true;
  if (!f.open(QIODevice::ReadOnly)) {
    *error = f.errorString();
    return false;
  }
  const qint64 size = f.size();
  // The newest job not after now, from the last lines: what the clock is
  // believed to say. A clock that has run ahead of every job (set to 2035
  // for one print) is not, so that jump drops nothing.
  const qint64 tailStart = std::max<qint64>(0, size - kGlance);
  f.seek(tailStart);
  const QByteArray tail = f.read(size - tailStart);
  QList<QByteArrayView> tailLines = Lines(tail);
  if (tailStart > 0 && !tailLines.isEmpty()) tailLines.removeFirst();  // cut by the glance
  const QByteArray nowKey = TimeKey(now);
  QByteArray newest;
  QList<QByteArray> tailKeys;
  for (QByteArrayView line : tailLines) {
    const QByteArray key = LineKey(line);
    if (key.isEmpty()) continue;
    tailKeys.append(key);
    if (key <= nowKey && key > newest) newest = key;
  }
  if (!newest.isEmpty())
    plan->Cutoff =
        TimeKey(QDateTime::fromString(QString::fromLatin1(newest), Qt::ISODateWithMs).addDays(-keepDays));
  if (size > maxBytes) {
    plan->Needed = true;
    return true;
  }
  if (plan->Cutoff.isEmpty()) return true;
  // Appended in time order: the first line with a time tells whether any
  // job is too old, without reading the rest; the last ones catch a job
  // recorded while the clock was behind. Lines without one are not known
  // to be old: they are not a reason to rewrite the file.
  f.seek(0);
  const QByteArray head = f.read(kGlance);
  QList<QByteArrayView> headLines = Lines(head);
  if (size > kGlance && !head.endsWith('\n') && !headLines.isEmpty()) headLines.removeLast();
  for (QByteArrayView line : headLines) {
    const QByteArray key = LineKey(line);
    if (key.isEmpty()) continue;
    plan->Needed = key < plan->Cutoff;
    break;
  }
  for (const QByteArray& key : tailKeys)
    if (key < plan->Cutoff) plan->Needed = true;
  return true;
}

bool TPrintJournal::Prune(const QDateTime& now, QString* error, qint64 maxBytes, int keepDays) {
  TTidyUp plan;
  {
    if (!QFile::exists(FFileName)) return true;
    TJournalLock lock(FFileName);
    if (!lock.Take(error)) return false;
    if (!PlanTidyUp(now, maxBytes, keepDays, &plan, error)) return false;
  }
  return !plan.Needed || TidyUp(plan, error);
}

bool TPrintJournal::Record(const TJournalEntry& entry, QString* error) {
  {
    // While a tidy-up flushes megabytes, even a small write or read of the
    // file can wait for the disk; the job waits in memory instead.
    std::lock_guard guard(FTidyMutex);
    if (FTidying) {
      FPending.append(entry);
      return true;
    }
  }
  QDir().mkpath(QFileInfo(FFileName).absolutePath());
  TTidyUp plan;
  QString planError;
  {
    TJournalLock lock(FFileName);
    if (!lock.Take(error)) return false;
    // Planned before the job is added: a job dated years ahead does not
    // make the clock believed.
    if (!PlanTidyUp(entry.Time, kMaxBytes, kKeepDays, &plan, &planError) && TidyUpFailed)
      TidyUpFailed(planError);
    if (!AppendLocked(entry, error)) return false;
  }
  if (!plan.Needed) return true;
  if (FTidyThread.joinable()) FTidyThread.join();  // done: it cleared FTidying
  FTidying = true;
  FTidyThread = std::thread([this, plan] {
    QString tidyError;
    if (!TidyUp(plan, &tidyError) && TidyUpFailed) TidyUpFailed(tidyError);
    for (;;) {
      QList<TJournalEntry> pending;
      {
        std::lock_guard guard(FTidyMutex);
        if (FPending.isEmpty()) {
          FTidying = false;
          return;
        }
        pending.swap(FPending);
      }
      for (const TJournalEntry& e : pending) {
        QString appendError;
        if (!Append(e, &appendError) && RecordFailed) RecordFailed(appendError);
      }
    }
  });
  return true;
}

void TPrintJournal::WaitForTidyUp() {
  if (FTidyThread.joinable()) FTidyThread.join();
}

bool TPrintJournal::TidyUp(const TTidyUp& plan, QString* error) {
  // Read and written without the journal's lock, so that jobs are added
  // meanwhile; the lock is held only to carry them over and to replace the
  // file.
  QFile in(FFileName);
  if (!in.open(QIODevice::ReadOnly)) {
    if (!in.exists()) return true;
    *error = in.errorString();
    return false;
  }
  const QByteArray identity = FileIdentity(in);
  const QByteArray bytes = in.read(in.size());
  in.close();
  const qsizetype whole = bytes.lastIndexOf('\n') + 1;  // the lines ended so far
  struct TLine {
    QByteArray Key;
    QByteArrayView Text;
  };
  QList<TLine> lines;
  for (QByteArrayView text : Lines(QByteArrayView(bytes).first(whole))) {
    QByteArray key = LineKey(text);
    if (!key.isEmpty()) lines.append({std::move(key), text});
  }
  // Newest first; keep from the front while within both limits.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TLine& a, const TLine& b) { return a.Key > b.Key; });
  qsizetype kept = 0;
  qint64 keptBytes = 0;
  for (const TLine& line : lines) {
    if ((!plan.Cutoff.isEmpty() && line.Key < plan.Cutoff) ||
        keptBytes + line.Text.size() + 1 > plan.KeepBytes)
      break;
    keptBytes += line.Text.size() + 1;
    ++kept;
  }
  QSaveFile out(FFileName);
  if (!out.open(QIODevice::WriteOnly)) {
    *error = out.errorString();
    return false;
  }
  QByteArray text;
  text.reserve(keptBytes);
  for (qsizetype i = kept - 1; i >= 0; --i) text.append(lines[i].Text).append('\n');
  // On the disk before the lock is taken: the flush is the slow part.
  if (out.write(text) != text.size() || !out.flush() || !SyncToDisk(out)) {
    *error = out.errorString();
    out.cancelWriting();
    return false;
  }
  TJournalLock lock(FFileName);
  if (!lock.Take(error)) {
    out.cancelWriting();
    return false;
  }
  QFile now(FFileName);
  if (!now.open(QIODevice::ReadOnly)) {
    *error = now.errorString();
    out.cancelWriting();
    return false;
  }
  // Another copy may have tidied it meanwhile: its file stands, and this
  // one's work goes.
  if (identity.isEmpty() || FileIdentity(now) != identity || now.size() < whole) {
    out.cancelWriting();
    return true;
  }
  // The jobs added since it was read.
  now.seek(whole);
  const QByteArray added = now.readAll();
  now.close();
  if (out.write(added) != added.size() || !CommitWhole(out)) {
    *error = out.errorString();
    return false;
  }
  return true;
}
