/*
 * Keeps a text file of refused builds and answers whether a given build was refused within a
 * scope. Scope hashes the refusing copy's details into the key that Find and Add share. Both go
 * through Read, which parses the file anew on each call, so nothing is cached between calls.
 * TBuildId::Text and FromText form the stored identity, and Matches decides whether two identities
 * agree.
 */
#include "update/refused_builds.h"

#include "services/app_identity.h"
#include "services/platform/files.h"
#include "services/run_log.h"

#include <QFile>
#include <QSaveFile>

namespace {
// Indexed by the TRefusal value, so the order must follow the enum. These words are stored in the
// file; after a rename, Read skips older lines.
const char* const kNames[] = {"signature", "runtime", "too-large", "failed-to-start"};

std::optional<TRefusal> RefusalNamed(const QByteArray& name) {
  for (int i = 0; i < 4; ++i)
    if (name == kNames[i]) return TRefusal(i);
  return std::nullopt;
}
}  // namespace

bool TBuildId::Matches(const TBuildId& other) const {
  if (Version != other.Version) return false;
  if (!Digest.isEmpty() && !other.Digest.isEmpty()) return Digest == other.Digest;
  // Reached when either digest is empty; a size of -1 then matches nothing, not even another -1.
  return Size >= 0 && Size == other.Size;
}

QString TBuildId::Text() const {
  return QString::fromLatin1(Digest.toHex()) + '-' + QString::number(Size) + '-' +
         QString::fromLatin1(Version.toUtf8().toHex());
}

std::optional<TBuildId> TBuildId::FromText(const QString& text) {
  const QStringList fields = text.split('-');
  if (fields.size() != 3) return std::nullopt;
  TBuildId id;
  const QByteArray digest = fields[0].toLatin1();
  id.Digest = QByteArray::fromHex(digest);
  // fromHex skips characters that aren't hex, so encoding back and comparing exposes damage: "abc"
  // decodes to 0a bc, returns as "0abc" and is refused.
  if (id.Digest.toHex() != digest.toLower()) return std::nullopt;
  bool ok = false;
  id.Size = fields[1].toLongLong(&ok);
  if (!ok) return std::nullopt;
  const QByteArray version = fields[2].toLatin1();
  id.Version = QString::fromUtf8(QByteArray::fromHex(version));
  if (id.Version.isEmpty() || QByteArray::fromHex(version).toHex() != version.toLower())
    return std::nullopt;
  return id;
}

void TBuildDigest::AddPart(QByteArrayView part) {
  // Hashing each part first gives the same result as AddPartDigest fed with ready digests, so part
  // boundaries count.
  FParts.addData(QCryptographicHash::hash(part, QCryptographicHash::Sha256));
}

TRefusedBuilds::TRefusedBuilds(QString fileName) : FFileName(std::move(fileName)) {}

QString TRefusedBuilds::DefaultFileName() { return AppConfigDir() + "refused-builds.txt"; }

QString TRefusedBuilds::Reason(TRefusal why) {
  switch (why) {
    case TRefusal::Signature:
      return QStringLiteral("没有有效的签名");
    case TRefusal::Runtime:
      return QStringLiteral("需要另一套运行库");
    case TRefusal::TooLarge:
      return QStringLiteral("超过允许的大小");
    case TRefusal::FailedToStart:
      return QStringLiteral("无法启动");
  }
  return QString();
}

QByteArray TRefusedBuilds::Scope(const QString& executable, const QString& publicKey,
                                 const QString& runtime) {
  QCryptographicHash h(QCryptographicHash::Sha256);
  for (const QString& part : {executable, publicKey.trimmed().toLower(), runtime}) {
    h.addData(part.toUtf8());
    // The zero byte ends each field, so "ab", "c" and "a", "bc" hash differently.
    h.addData(QByteArrayView("\0", 1));
  }
  return h.result().toHex();
}

// One line per refusal, tab-separated: the scope (a digest), the build's
// identity (TBuildId::Text) and why.
QList<TRefusedBuilds::TEntry> TRefusedBuilds::Read() const {
  QList<TEntry> entries;
  QFile f(FFileName);
  if (!f.open(QIODevice::ReadOnly)) return entries;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.trimmed().split('\t');
    // Also skips the empty piece after the final newline.
    if (fields.size() != 3) continue;
    const std::optional<TBuildId> build = TBuildId::FromText(QString::fromLatin1(fields[1]));
    const std::optional<TRefusal> why = RefusalNamed(fields[2]);
    if (build && why) entries.append({fields[0], *build, *why});
  }
  return entries;
}

std::optional<TRefusal> TRefusedBuilds::Find(const QByteArray& scope, const TBuildId& build) const {
  for (const TEntry& e : Read())
    if (e.Scope == scope && e.Build.Matches(build)) return e.Why;
  return std::nullopt;
}

void TRefusedBuilds::Add(const QByteArray& scope, const TBuildId& build, TRefusal why) {
  QList<TEntry> entries = Read();
  entries.append({scope, build, why});
  // New entries go last, so the oldest are dropped: with 51 entries, the first one goes.
  if (entries.size() > MaxKept) entries.remove(0, entries.size() - MaxKept);
  QByteArray bytes;
  for (const TEntry& e : entries)
    bytes += e.Scope + '\t' + e.Build.Text().toLatin1() + '\t' + kNames[int(e.Why)] + '\n';
  // QSaveFile leaves the previous list in place unless the commit succeeds.
  QSaveFile f(FFileName);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !CommitWhole(f))
    LogWarning(QStringLiteral("无法记下拒绝的新版本：%1").arg(FFileName));
}
