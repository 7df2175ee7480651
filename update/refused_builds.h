#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>

#include <optional>

// A published build as a copy tells it apart from every other: its version
// stamp, the digest of its parts and its size. The digest is SHA-256 over the
// SHA-256 of each part in part order, so the server can give it before the
// download (SHA2 of each row) and the download arrives at the same value.
struct TBuildId {
  QString Version;
  QByteArray Digest;  // 32 bytes; empty when unknown
  qint64 Size = -1;   // bytes of the archive; -1 when unknown

  // The same build: the same stamp, and the same digest where both are
  // known, else the same size.
  bool Matches(const TBuildId& other) const;
  // As the restart script hands it on: letters, digits and '-' only.
  QString Text() const;
  static std::optional<TBuildId> FromText(const QString& text);
};

// The digest of a build, part by part.
class TBuildDigest {
 public:
  TBuildDigest() : FParts(QCryptographicHash::Sha256) {}
  void AddPart(QByteArrayView part);
  void AddPartDigest(const QByteArray& sha256) { FParts.addData(sha256); }
  QByteArray Result() const { return FParts.result(); }

 private:
  QCryptographicHash FParts;
};

// Why a copy will not take a build. Each is a property of the published
// bytes or of this copy, so the same build would be refused again.
enum class TRefusal { Signature, Runtime, TooLarge, FailedToStart };

// The builds a copy has refused, so that it does not fetch one again at every
// start: one line per refusal in a small file of the account's configuration
// folder. A refusal holds for the copy it was made by: its program file, the
// key it checks builds with and its runtime (a copy elsewhere, or this one
// with another key, may take the build). Only the newest refusals are kept.
class TRefusedBuilds {
 public:
  static constexpr int MaxKept = 50;
  explicit TRefusedBuilds(QString fileName);
  // AppConfigDir() + "refused-builds.txt".
  static QString DefaultFileName();
  // Who refused: the program file, its site's update key, its runtime.
  static QByteArray Scope(const QString& executable, const QString& publicKey,
                          const QString& runtime);

  // The refusal of a build matching `build` within `scope`, if any.
  std::optional<TRefusal> Find(const QByteArray& scope, const TBuildId& build) const;
  // Remembers it; a failure to write is only logged.
  void Add(const QByteArray& scope, const TBuildId& build, TRefusal why);

  // For the run log: what the refusal was.
  static QString Reason(TRefusal why);

 private:
  struct TEntry {
    QByteArray Scope;
    TBuildId Build;
    TRefusal Why;
  };
  QList<TEntry> Read() const;

  QString FFileName;
};
