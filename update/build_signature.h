#pragma once

#include <QByteArray>
#include <QString>

// Signed builds. A published build runs on every copy that downloads it, so
// a copy replaces itself only with an executable signed by the publisher's
// Ed25519 key. The signature travels inside the executable as a trailer
// appended to it (the loader ignores bytes after the image):
//   executable bytes | 64-byte signature | 16-byte marker "QINGHE-SIGNED-01"
// What is signed (Ed25519ph, streamed) is the platform name, the version
// stamp and the executable bytes, so a signed build cannot be relabelled as
// another version or another platform.

struct TBuildSignature {
  static constexpr int kSignatureSize = 64;
  static constexpr int kMarkerSize = 16;
  static const QByteArray Marker;

  // Appends the trailer; a file that already carries one is signed anew.
  // Throws EQingheError on a bad key or an unreadable file.
  static void Sign(const QString& executable, const QByteArray& secretKey,
                   const QString& targetOs, const QString& version);

  // True only when the trailer is there and the signature over the file's
  // other bytes, the platform and the version verifies with publicKey.
  static bool Verify(const QString& executable, const QByteArray& publicKey,
                     const QString& targetOs, const QString& version);

  // A new key pair (secret 64 bytes, public 32 bytes).
  static void NewKeyPair(QByteArray& secretKey, QByteArray& publicKey);

  // A signature of any file kept apart from it (a release's SHA256SUMS), by
  // the same key: Ed25519ph over "QINGHE-FILE", a zero byte and the file's
  // bytes, so it can never pass for a build's signature nor one of those
  // for it. Throws EQingheError on a bad key or an unreadable file.
  static QByteArray SignFile(const QString& file, const QByteArray& secretKey);
  static bool VerifyFile(const QString& file, const QByteArray& signature,
                         const QByteArray& publicKey);
};
