/*
 * Makes and checks Ed25519ph signatures with libsodium's multi-part calls, so a file is streamed
 * instead of held whole in memory. Signing and checking take the same path: check the key, start a
 * state with a head, feed the file through HashFile, then finish the state. Both sides must feed
 * identical bytes in identical order, which is why they share the head helpers. For builds,
 * SignedLength finds where the trailer starts; detached signatures cover the whole file. Signing
 * throws EQingheError on failure, while checking returns false.
 */
#include "update/build_signature.h"

#include "services/errors.h"

#include <QFile>

#include <sodium.h>

// Must stay exactly kMarkerSize bytes long, because SignedLength counts back from the file's end
// by the two constants.
const QByteArray TBuildSignature::Marker = QByteArrayLiteral("QINGHE-SIGNED-01");

namespace {
void EnsureSodium() {
  // sodium_init returns 1 when already initialised, so repeated calls pass and only a negative
  // result is a failure.
  if (sodium_init() < 0) throw EQingheError(QStringLiteral("签名库无法初始化"));
}

void CheckSecretKey(const QByteArray& secretKey) {
  EnsureSodium();
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
    throw EQingheError(QStringLiteral("签名密钥不正确"));
}

QByteArray FinishSignature(crypto_sign_state& state, const QByteArray& secretKey) {
  QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
  crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                           reinterpret_cast<const unsigned char*>(secretKey.constData()));
  return signature;
}

// libsodium gets bare pointers without lengths, so the signature's size is checked here first;
// callers have already checked publicKey's.
bool SignatureHolds(crypto_sign_state& state, QByteArray signature, const QByteArray& publicKey) {
  return signature.size() == crypto_sign_BYTES &&
         crypto_sign_final_verify(&state, reinterpret_cast<unsigned char*>(signature.data()),
                                  reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

// A detached signature's message begins apart from a build's.
void StartFileMessage(crypto_sign_state& state) {
  crypto_sign_init(&state);
  static const char head[] = "QINGHE-FILE";
  // sizeof counts the terminating zero, so 12 bytes go in.
  crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(head), sizeof head);
}

void StartMessage(crypto_sign_state& state, const QString& targetOs, const QString& version) {
  crypto_sign_init(&state);
  QByteArray head = "QINGHE-BUILD";
  // The zero bytes keep the fields apart: "ab" with "c" and "a" with "bc" would otherwise give the
  // same head.
  head += '\0';
  head += targetOs.toUtf8();
  head += '\0';
  head += version.toUtf8();
  head += '\0';
  crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(head.constData()), head.size());
}

// Feeds the first `length` bytes of the file into the signature state.
bool HashFile(crypto_sign_state& state, QFile& f, qint64 length) {
  // Reads from the current position, so callers must stand at byte 0. A length of 150000 goes in
  // as 65536, 65536 and 18928 bytes; a file that ends early gives false.
  QByteArray buffer(1 << 16, Qt::Uninitialized);
  qint64 left = length;
  while (left > 0) {
    const qint64 n = f.read(buffer.data(), std::min<qint64>(left, buffer.size()));
    if (n <= 0) return false;
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(buffer.constData()), n);
    left -= n;
  }
  return true;
}

// Length of the signed part: the whole file, or the part before a trailer.
qint64 SignedLength(QFile& f, QByteArray* signature) {
  const qint64 size = f.size();
  const qint64 trailer = TBuildSignature::kSignatureSize + TBuildSignature::kMarkerSize;
  // Returns -1 when there is no trailer. With one, a 1080-byte file gives 1080 - 80 = 1000. The
  // read leaves the position at the end, so callers seek back before hashing.
  if (size < trailer || !f.seek(size - trailer)) return -1;
  QByteArray tail = f.read(trailer);
  if (tail.size() != trailer || !tail.endsWith(TBuildSignature::Marker)) return -1;
  if (signature) *signature = tail.left(TBuildSignature::kSignatureSize);
  return size - trailer;
}
}  // namespace

void TBuildSignature::NewKeyPair(QByteArray& secretKey, QByteArray& publicKey) {
  EnsureSodium();
  secretKey.resize(crypto_sign_SECRETKEYBYTES);
  publicKey.resize(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                      reinterpret_cast<unsigned char*>(secretKey.data()));
}

void TBuildSignature::Sign(const QString& executable, const QByteArray& secretKey,
                           const QString& targetOs, const QString& version) {
  // Checked before the file is opened, so a bad key leaves the executable untouched.
  CheckSecretKey(secretKey);
  QFile f(executable);
  if (!f.open(QIODevice::ReadWrite))
    throw EQingheError(QStringLiteral("无法打开 %1：%2").arg(executable, f.errorString()));
  qint64 length = SignedLength(f, nullptr);
  if (length < 0) length = f.size();
  // Cuts off an old trailer first, so signing again replaces it rather than stacking a second one.
  if (!f.resize(length) || !f.seek(0))
    throw EQingheError(QStringLiteral("无法写入 %1").arg(executable));
  crypto_sign_state state;
  StartMessage(state, targetOs, version);
  if (!HashFile(state, f, length)) throw EQingheError(QStringLiteral("无法读取 %1").arg(executable));
  const QByteArray signature = FinishSignature(state, secretKey);
  // Signature first, marker last: the order SignedLength reads back.
  if (!f.seek(length) || f.write(signature) != signature.size() || f.write(Marker) != Marker.size())
    throw EQingheError(QStringLiteral("无法写入 %1").arg(executable));
}

bool TBuildSignature::Verify(const QString& executable, const QByteArray& publicKey,
                             const QString& targetOs, const QString& version) {
  if (sodium_init() < 0 || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
  QFile f(executable);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QByteArray signature;
  const qint64 length = SignedLength(f, &signature);
  if (length < 0 || !f.seek(0)) return false;
  crypto_sign_state state;
  StartMessage(state, targetOs, version);
  return HashFile(state, f, length) && SignatureHolds(state, signature, publicKey);
}

QByteArray TBuildSignature::SignFile(const QString& file, const QByteArray& secretKey) {
  CheckSecretKey(secretKey);
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    throw EQingheError(QStringLiteral("无法打开 %1：%2").arg(file, f.errorString()));
  crypto_sign_state state;
  StartFileMessage(state);
  // A freshly opened file stands at byte 0, so no seek is needed; a build's trailer would count as
  // content here.
  if (!HashFile(state, f, f.size())) throw EQingheError(QStringLiteral("无法读取 %1").arg(file));
  return FinishSignature(state, secretKey);
}

bool TBuildSignature::VerifyFile(const QString& file, const QByteArray& signature,
                                 const QByteArray& publicKey) {
  if (sodium_init() < 0 || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  crypto_sign_state state;
  StartFileMessage(state);
  return HashFile(state, f, f.size()) && SignatureHolds(state, signature, publicKey);
}
