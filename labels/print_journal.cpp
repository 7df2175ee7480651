#include "labels/print_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>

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
// lock of a copy that died is taken over.
class TJournalLock {
 public:
  explicit TJournalLock(const QString& fileName) : FLock(fileName + QStringLiteral(".lock")) {}
  bool Take(QString* error) {
    if (FLock.tryLock(2000)) return true;
    *error = FLock.error() == QLockFile::LockFailedError
                 ? QStringLiteral("另一个青禾正在写打印记录")
                 : QStringLiteral("无法锁定打印记录");
    return false;
  }

 private:
  QLockFile FLock;
};

// The time of one line, without reading the rest: a line that a newer build
// wrote, with fields this one does not know, keeps its place by its time.
// Invalid for a damaged line.
QDateTime LineTime(const QByteArray& line) {
  const TJson j = TJson::parse(line.toStdString(), nullptr, false);
  if (!j.is_object() || !j.contains("time") || !j.at("time").is_string()) return {};
  return QDateTime::fromString(Q(j.at("time")), Qt::ISODateWithMs);
}
}  // namespace

TPrintJournal::TPrintJournal(QString fileName) : FFileName(std::move(fileName)) {}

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

bool TPrintJournal::Prune(const QDateTime& now, QString* error, qint64 maxBytes, int keepDays) {
  const QDateTime oldest = now.addDays(-keepDays);
  QFile f(FFileName);
  if (!f.exists()) return true;
  TJournalLock lock(FFileName);
  if (!lock.Take(error)) return false;
  if (!f.open(QIODevice::ReadOnly)) {
    *error = f.errorString();
    return false;
  }
  if (f.size() <= maxBytes) {
    // Appended in time order: the first line with a time tells whether any
    // job is too old, without reading the rest. Lines without one are not
    // known to be old: they are not a reason to rewrite the file.
    QDateTime first;
    while (!f.atEnd() && !first.isValid()) first = LineTime(f.readLine().trimmed());
    if (!first.isValid() || first >= oldest) return true;
    f.seek(0);
  }
  // The lines as they are (a newer build's included), newest first.
  struct TLine {
    QDateTime Time;
    QByteArray Text;
  };
  QList<TLine> lines;
  while (!f.atEnd()) {
    const QByteArray text = f.readLine().trimmed();
    const QDateTime time = LineTime(text);
    if (time.isValid()) lines.append({time, text + '\n'});
  }
  f.close();
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TLine& a, const TLine& b) { return a.Time > b.Time; });
  // Keep from the front while within both limits.
  QList<QByteArray> kept;
  qint64 bytes = 0;
  for (const TLine& line : lines) {
    if (line.Time < oldest || bytes + line.Text.size() > maxBytes) break;
    bytes += line.Text.size();
    kept.prepend(line.Text);
  }
  QSaveFile out(FFileName);
  if (!out.open(QIODevice::WriteOnly)) {
    *error = out.errorString();
    return false;
  }
  for (const QByteArray& line : kept) out.write(line);
  if (!out.commit()) {
    *error = out.errorString();
    return false;
  }
  return true;
}
