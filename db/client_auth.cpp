#include "db/client_auth.h"

#include "db/database_error.h"
#include "services/platform/files.h"

#include <QFile>

#include <errmsg.h>
#include <mysql.h>
#include <mysql/plugin_auth.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdarg>
#include <cstring>
#include <memory>

namespace {

// An authentication plugin as the client library takes it: the plugin
// header common to all its plugins, then the login. (The library's own
// header for it needs headers that its development package leaves out.)
struct TAuthPlugin {
  int Type;
  unsigned InterfaceVersion;
  const char* Name;
  const char* Author;
  const char* Description;
  unsigned Version[3];
  const char* License;
  void* MysqlApi;
  int (*Init)(char*, size_t, int, va_list);
  int (*Deinit)();
  int (*Options)(const char*, const void*);
  int (*AuthenticateUser)(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql);
};
constexpr int kAuthenticationPlugin = 2;
constexpr unsigned kAuthenticationInterface = 0x0100;

constexpr int kScrambleLength = 20;
// caching_sha2_password's answers after the scrambled password.
constexpr unsigned char kFastAuthOk = 3, kFullAuthNeeded = 4;
// A key file is a few hundred bytes; anything much larger is not one.
constexpr qint64 kMaxKeyBytes = 16 * 1024;

// The password as the client holds it for the connect.
QByteArray PasswordOf(MYSQL* mysql) {
  return mysql->passwd ? QByteArray(mysql->passwd) : QByteArray();
}

bool OverTls(MYSQL* mysql) { return mysql_get_ssl_cipher(mysql) != nullptr; }

// Reads the server's scramble: 20 bytes, with or without a NUL after them.
bool ReadScramble(MYSQL_PLUGIN_VIO* vio, QByteArray& scramble) {
  unsigned char* packet = nullptr;
  const int length = vio->read_packet(vio, &packet);
  if (length < kScrambleLength) return false;
  scramble = QByteArray(reinterpret_cast<const char*>(packet), kScrambleLength);
  return true;
}

bool Write(MYSQL_PLUGIN_VIO* vio, const QByteArray& bytes) {
  return vio->write_packet(vio, reinterpret_cast<const unsigned char*>(bytes.constData()),
                           int(bytes.size())) == 0;
}

QByteArray Sha256(const QByteArray& a, const QByteArray& b = QByteArray()) {
  QByteArray out(SHA256_DIGEST_LENGTH, '\0');
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx.get(), a.constData(), size_t(a.size()));
  if (!b.isEmpty()) EVP_DigestUpdate(ctx.get(), b.constData(), size_t(b.size()));
  EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), nullptr);
  return out;
}

// caching_sha2_password's challenge-response: SHA256(p) XOR
// SHA256(SHA256(SHA256(p)) + scramble). Reveals nothing of the password.
QByteArray ScrambledPassword(const QByteArray& password, const QByteArray& scramble) {
  const QByteArray first = Sha256(password);
  const QByteArray mixed = Sha256(Sha256(first), scramble);
  QByteArray out(first.size(), '\0');
  for (qsizetype i = 0; i < out.size(); ++i) out[i] = char(first[i] ^ mixed[i]);
  return out;
}

using TKey = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;

// The RSA public key of a PEM text, or none.
TKey RsaPublicKey(const QByteArray& pem) {
  // The TLS library's errors of this thread would be taken by the client's
  // next TLS call for its own (see ForgetTlsErrorsOfThisThread).
  struct TForget {
    ~TForget() { ERR_clear_error(); }
  } forget;
  std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                           BIO_free);
  TKey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) key.reset();
  return key;
}

// The password with its NUL, XORed with the scramble and encrypted to the
// pinned key (RSA-OAEP, as both servers expect). Empty when the key is not
// an RSA public key or the password is too long for it.
QByteArray EncryptToPinnedKey(const QByteArray& password, const QByteArray& scramble,
                              const QByteArray& pem) {
  const TKey key = RsaPublicKey(pem);
  if (!key) return QByteArray();
  QByteArray plain = password + '\0';
  for (qsizetype i = 0; i < plain.size(); ++i) plain[i] = char(plain[i] ^ scramble[i % kScrambleLength]);
  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(
      EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
  size_t length = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &length,
                       reinterpret_cast<const unsigned char*>(plain.constData()),
                       size_t(plain.size())) <= 0)
    return QByteArray();
  QByteArray out(qsizetype(length), '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                       reinterpret_cast<const unsigned char*>(plain.constData()),
                       size_t(plain.size())) <= 0)
    return QByteArray();
  out.truncate(qsizetype(length));
  return out;
}

// Sends the password itself, the one way these rules allow, or keeps it.
int SendPassword(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql, const QByteArray& scramble,
                 const char* plugin) {
  const TAuthRules rules = AuthRulesOf(mysql);
  const QByteArray password = PasswordOf(mysql);
  if (rules.Known && rules.Verified && OverTls(mysql))
    return Write(vio, password + '\0') ? CR_OK : CR_ERROR;
  if (rules.Known && !rules.ServerPublicKeyFile.isEmpty() && !OverTls(mysql)) {
    QByteArray pem;
    try {
      pem = LoadServerPublicKey(rules.ServerPublicKeyFile, rules.Source);
    } catch (const EDatabaseError&) {
    }
    const QByteArray sealed = pem.isEmpty() ? QByteArray() : EncryptToPinnedKey(password, scramble, pem);
    if (!sealed.isEmpty()) return Write(vio, sealed) ? CR_OK : CR_ERROR;
  }
  // Over TLS the server takes the password only in clear, which an
  // unchecked certificate may hand to anyone on the way; without TLS and a
  // pinned key it would take a key of its own choosing.
  NotePasswordKept(mysql, {QString::fromLatin1(plugin),
                           OverTls(mysql) && !rules.ServerPublicKeyFile.isEmpty()});
  return CR_ERROR;
}

int CachingSha2Login(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  QByteArray scramble;
  if (!ReadScramble(vio, scramble)) return CR_ERROR;
  const QByteArray password = PasswordOf(mysql);
  if (password.isEmpty()) return Write(vio, QByteArray()) ? CR_OK : CR_ERROR;
  if (!Write(vio, ScrambledPassword(password, scramble))) return CR_ERROR;
  unsigned char* packet = nullptr;
  const int length = vio->read_packet(vio, &packet);
  if (length != 1) return CR_ERROR;
  if (packet[0] == kFastAuthOk) return CR_OK;
  if (packet[0] != kFullAuthNeeded) return CR_ERROR;
  return SendPassword(vio, mysql, scramble, "caching_sha2_password");
}

int Sha256Login(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  QByteArray scramble;
  if (!ReadScramble(vio, scramble)) return CR_ERROR;
  if (PasswordOf(mysql).isEmpty()) return Write(vio, QByteArray(1, '\0')) ? CR_OK : CR_ERROR;
  return SendPassword(vio, mysql, scramble, "sha256_password");
}

// The password in clear, as the server asks: only over verified TLS.
int ClearPasswordLogin(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  const TAuthRules rules = AuthRulesOf(mysql);
  if (!(rules.Known && rules.Verified && OverTls(mysql))) {
    NotePasswordKept(mysql, {QStringLiteral("mysql_clear_password"), false});
    return CR_ERROR;
  }
  return Write(vio, PasswordOf(mysql) + '\0') ? CR_OK : CR_ERROR;
}

// The server's questions (PAM and the like), only over verified TLS. Each
// question's first byte says its kind (2 a question, 4 the password's) and
// whether it is the last (bit 0). There is nobody to ask: the password
// answers the password's question, an empty text any other.
int DialogLogin(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  const TAuthRules rules = AuthRulesOf(mysql);
  if (!(rules.Known && rules.Verified && OverTls(mysql))) {
    NotePasswordKept(mysql, {QStringLiteral("dialog"), false});
    return CR_ERROR;
  }
  for (;;) {
    unsigned char* packet = nullptr;
    const int length = vio->read_packet(vio, &packet);
    if (length < 0) return CR_ERROR;
    const int kind = length > 0 ? packet[0] : 0;
    const bool password = (kind >> 1) == 2 || length == 0;
    if (!Write(vio, (password ? PasswordOf(mysql) : QByteArray()) + '\0')) return CR_ERROR;
    if (length == 0 || (kind & 1)) return CR_OK;
  }
}

int NoInit(char*, size_t, int, va_list) { return 0; }
int NoDeinit() { return 0; }

constexpr TAuthPlugin Plugin(const char* name, const char* description,
                             int (*login)(MYSQL_PLUGIN_VIO*, MYSQL*)) {
  return {kAuthenticationPlugin, kAuthenticationInterface, name, "Qinghe", description, {1, 0, 0},
          "LGPL", nullptr, NoInit, NoDeinit, nullptr, login};
}

TAuthPlugin GPlugins[] = {
    Plugin("caching_sha2_password", "only to a verified server or a pinned key", CachingSha2Login),
    Plugin("sha256_password", "only to a verified server or a pinned key", Sha256Login),
    Plugin("mysql_clear_password", "only to a verified server", ClearPasswordLogin),
    Plugin("dialog", "only to a verified server", DialogLogin),
};

}  // namespace

void RegisterAuthPlugins() {
  // The handle only carries an error of the registration.
  MYSQL* scratch = mysql_init(nullptr);
  if (!scratch) throw EDatabaseError(QStringLiteral("MySQL客户端内存不足"));
  bool ok = true;
  for (TAuthPlugin& plugin : GPlugins)
    ok = ok && mysql_client_register_plugin(
                   scratch, reinterpret_cast<st_mysql_client_plugin*>(&plugin)) != nullptr;
  const QString error = QString::fromUtf8(mysql_error(scratch));
  mysql_close(scratch);
  if (!ok)
    throw EDatabaseError(QStringLiteral("MySQL客户端的登录方式无法设置：%1").arg(error));
}

QByteArray LoadServerPublicKey(const QString& fileName, const QString& source) {
  const auto refuse = [&](const QString& why) {
    return EDatabaseError(QStringLiteral("站点设置%1的服务器公钥（server_public_key=）%2：%3")
                              .arg(source, fileName, why));
  };
  QFile f(fileName);
  QString error;
  switch (OpenSettingsFile(f, kMaxKeyBytes, error)) {
    case TSettingsFileOpen::Opened:
      break;
    case TSettingsFileOpen::NotRegular:
      throw refuse(QStringLiteral("不是普通文件"));
    case TSettingsFileOpen::TooLarge:
      throw refuse(QStringLiteral("太大，不是公钥文件"));
    case TSettingsFileOpen::Failed:
      throw refuse(QStringLiteral("无法读取（%1）").arg(error));
  }
  if (ExposureOf(f).OthersCanWrite)
    throw refuse(QStringLiteral("其他用户可以修改，为安全起见不予使用"));
  const QByteArray pem = f.read(kMaxKeyBytes + 1);
  if (!RsaPublicKey(pem))
    throw refuse(QStringLiteral("不是 PEM 格式的 RSA 公钥"));
  return pem;
}
