#include "tests/db/fake_mysql_server.h"

#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace {

// Capabilities of the greeting: protocol 4.1, secure connection, plugin
// authentication with length-encoded data, and CLIENT_SSL when TLS is
// offered.
constexpr uint32_t kLongPassword = 0x1, kConnectWithDb = 0x8, kProtocol41 = 0x200, kSsl = 0x800,
                   kTransactions = 0x2000, kSecureConnection = 0x8000, kMultiResults = 1u << 17,
                   kPluginAuth = 1u << 19, kPluginAuthLenenc = 1u << 21;

const QByteArray kScramble = "abcdefghijklmnopqrst";

QByteArray Packet(uint8_t sequence, const QByteArray& payload) {
  QByteArray p;
  p += char(payload.size() & 0xff);
  p += char((payload.size() >> 8) & 0xff);
  p += char((payload.size() >> 16) & 0xff);
  p += char(sequence);
  return p + payload;
}

QByteArray Greeting(bool offerTls, const QByteArray& plugin) {
  uint32_t caps = kLongPassword | kConnectWithDb | kProtocol41 | kTransactions | kSecureConnection |
                  kMultiResults | kPluginAuth | kPluginAuthLenenc;
  if (offerTls) caps |= kSsl;
  QByteArray g;
  g += char(10);
  g += QByteArray("5.7.44-fake") + '\0';
  g += QByteArray("\x01\x00\x00\x00", 4);  // connection id
  g += kScramble.left(8) + '\0';
  g += char(caps & 0xff);
  g += char((caps >> 8) & 0xff);
  g += char(33);                   // utf8_general_ci
  g += QByteArray("\x02\x00", 2);  // autocommit
  g += char((caps >> 16) & 0xff);
  g += char((caps >> 24) & 0xff);
  g += char(21);
  g += QByteArray(10, '\0');
  g += kScramble.mid(8) + '\0';
  g += plugin + '\0';
  return g;
}

// What a plugin switch carries for the plugin the client is to use.
QByteArray SwitchData(const QByteArray& plugin) {
  // dialog: one question, for the password, and the last one.
  if (plugin == "dialog") return QByteArray("\x05", 1) + "Password: ";
  if (plugin == "mysql_clear_password") return QByteArray();
  // client_ed25519 signs a challenge of 32 bytes.
  if (plugin == "client_ed25519") return kScramble + "0123456789ab";
  return kScramble + '\0';
}

// The auth data of a handshake response: after the fixed part, the user
// name, then the data with its length (plugin auth with length-encoded
// data, which the greeting asks for; short data has a one-byte length).
QByteArray AuthDataOf(const QByteArray& response) {
  const qsizetype user = 32;
  const qsizetype end = response.indexOf('\0', user);
  if (end < 0 || end + 1 >= response.size()) return QByteArray();
  const int length = uint8_t(response[end + 1]);
  return response.mid(end + 2, length);
}

const QByteArray kOk("\x00\x00\x00\x02\x00\x00\x00", 7);
const QByteArray kEof("\xfe\x00\x00\x02\x00", 5);
constexpr uint8_t kQuery = 3;

// A text column "c" of a result set (no catalogue, schema or table).
QByteArray ColumnDefinition() {
  QByteArray c;
  c += char(3) + QByteArray("def");
  c += QByteArray(3, '\0');  // schema, table, original table
  c += char(1) + QByteArray("c");
  c += char(0);   // original name
  c += char(0x0c);
  c += QByteArray("\x21\x00", 2);          // utf8_general_ci
  c += QByteArray("\x00\x01\x00\x00", 4);  // length
  c += char(0xfd);                         // VAR_STRING
  c += QByteArray(2, '\0');                // flags
  c += char(0);                            // decimals
  c += QByteArray(2, '\0');
  return c;
}

// Reading and writing on one connection, plain or through TLS.
struct TLink {
  int Fd;
  SSL* Ssl = nullptr;
  bool ReadAll(char* to, size_t n) {
    while (n > 0) {
      if (!Ssl || SSL_pending(Ssl) == 0) {
        pollfd p{Fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
      }
      const int got = Ssl ? SSL_read(Ssl, to, int(n)) : int(::recv(Fd, to, n, 0));
      if (got <= 0) return false;
      to += got;
      n -= size_t(got);
    }
    return true;
  }
  // One packet's payload and sequence number; empty when the client went.
  QByteArray Receive(uint8_t& sequence) {
    unsigned char header[4];
    if (!ReadAll(reinterpret_cast<char*>(header), 4)) return {};
    QByteArray payload(header[0] | header[1] << 8 | header[2] << 16, '\0');
    if (!ReadAll(payload.data(), size_t(payload.size()))) return {};
    sequence = header[3];
    return payload.isEmpty() ? QByteArray(1, '\0') : payload;
  }
  void Send(uint8_t sequence, const QByteArray& payload) {
    const QByteArray p = Packet(sequence, payload);
    if (Ssl)
      (void)SSL_write(Ssl, p.constData(), int(p.size()));
    else
      (void)::send(Fd, p.constData(), size_t(p.size()), MSG_NOSIGNAL);
  }
};

}  // namespace

TFakeMySqlServer::TFakeMySqlServer(TSetup setup) : FSetup(std::move(setup)) {
  if (FSetup.Tls == TTls::Normal || FSetup.Tls == TTls::Old) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx ||
        SSL_CTX_use_certificate_chain_file(ctx, FSetup.CertFile.toUtf8().constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, FSetup.KeyFile.toUtf8().constData(), SSL_FILETYPE_PEM) !=
            1)
      throw std::runtime_error("the fake server's certificate cannot be loaded");
    if (FSetup.Tls == TTls::Old) {
      // What the old servers' TLS libraries knew: TLS 1.0, SHA-1 signatures.
      SSL_CTX_set_security_level(ctx, 0);
      SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
      SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
      SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    }
    FContext = ctx;
  }
  if (EVP_PKEY* key = EVP_RSA_gen(2048)) {
    FKey = key;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    FPublicKeyPem = QByteArray(data, int(length));
    BIO_free(bio);
  }
  FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(FSocket, 8) != 0 ||
      ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no loopback port");
  FPort = ntohs(a.sin_port);
  FThread = std::thread([this] { Serve(); });
}

TFakeMySqlServer::~TFakeMySqlServer() {
  FStop = true;
  FThread.join();
  ::close(FSocket);
  SSL_CTX_free(static_cast<SSL_CTX*>(FContext));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(FKey));
}

QByteArray TFakeMySqlServer::DecryptedPassword() const {
  QByteArray sealed;
  {
    std::lock_guard lock(FMutex);
    sealed = FFullAuthData;
  }
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(FKey), nullptr);
  size_t length = 4096;
  QByteArray plain(int(length), '\0');
  const bool ok = ctx && EVP_PKEY_decrypt_init(ctx) > 0 &&
                  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
                  EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(plain.data()), &length,
                                   reinterpret_cast<const unsigned char*>(sealed.constData()),
                                   size_t(sealed.size())) > 0;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return QByteArray();
  plain.truncate(qsizetype(length));
  for (qsizetype i = 0; i < plain.size(); ++i) plain[i] = char(plain[i] ^ kScramble[i % 20]);
  if (plain.endsWith('\0')) plain.chop(1);
  return plain;
}

QString TFakeMySqlServer::TlsVersion() const {
  std::lock_guard lock(FMutex);
  return FTlsVersion;
}

QByteArray TFakeMySqlServer::Received() const {
  std::lock_guard lock(FMutex);
  return FReceived;
}

void TFakeMySqlServer::Serve() {
  while (!FStop) {
    pollfd p{FSocket, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Talk(fd);
    ::close(fd);
  }
}

void TFakeMySqlServer::Talk(int fd) {
  TLink link{fd};
  auto keep = [this](const QByteArray& bytes) {
    std::lock_guard lock(FMutex);
    FReceived += bytes;
  };
  link.Send(0, Greeting(FSetup.Tls != TTls::None, FSetup.InitialPlugin));
  uint8_t sequence = 0;
  QByteArray answer = link.Receive(sequence);
  const uint32_t caps =
      answer.size() >= 4 ? uint8_t(answer[0]) | uint8_t(answer[1]) << 8 | uint8_t(answer[2]) << 16
                         : 0;
  std::unique_ptr<SSL, void (*)(SSL*)> ssl(nullptr, SSL_free);
  if (answer.size() == 32 && (caps & kSsl)) {
    ++FTlsAttempts;
    if (!FContext) {
      // Asked for TLS it does not have, or breaks: no TLS record back.
      const char notTls[] = "this is no TLS\n";
      (void)::send(fd, notTls, sizeof notTls - 1, MSG_NOSIGNAL);
      return;
    }
    ssl.reset(SSL_new(static_cast<SSL_CTX*>(FContext)));
    SSL_set_fd(ssl.get(), fd);
    timeval t{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    if (SSL_accept(ssl.get()) != 1) return;
    {
      std::lock_guard lock(FMutex);
      FTlsVersion = QString::fromLatin1(SSL_get_version(ssl.get()));
    }
    link.Ssl = ssl.get();
    answer = link.Receive(sequence);
    if (answer.isEmpty()) return;
    ++FTlsLogins;
  } else if (answer.isEmpty()) {
    return;
  } else {
    ++FPlainLogins;
  }
  keep(answer);
  QByteArray plugin = FSetup.InitialPlugin, authData = AuthDataOf(answer);
  if (!FSetup.SwitchTo.isEmpty()) {
    link.Send(uint8_t(sequence + 1), "\xfe" + FSetup.SwitchTo + '\0' + SwitchData(FSetup.SwitchTo));
    const QByteArray reply = link.Receive(sequence);
    if (reply.isEmpty()) return;
    ++FSwitchAnswers;
    keep(reply);
    plugin = FSetup.SwitchTo;
    authData = reply;
  }
  // The key exchange of the two SHA-2 logins: the client may ask for the
  // server's key (a server, or someone on the way, then sends one of its
  // choosing) before it sends the password encrypted, or sends it in clear.
  const auto fullAuth = [&](QByteArray data, char askForKey) {
    if (data == QByteArray(1, askForKey)) {
      ++FKeyRequests;
      link.Send(uint8_t(sequence + 1), '\x01' + FPublicKeyPem);
      data = link.Receive(sequence);
      if (data.isEmpty()) return false;
      keep(data);
    }
    std::lock_guard lock(FMutex);
    FFullAuthData = data;
    return true;
  };
  if (plugin == "caching_sha2_password" && authData != QByteArray(1, '\0') &&
      !authData.isEmpty()) {
    link.Send(uint8_t(sequence + 1), FSetup.FastAuth ? QByteArray("\x01\x03") : QByteArray("\x01\x04"));
    if (FSetup.FastAuth) {
      ++sequence;
    } else {
      const QByteArray data = link.Receive(sequence);
      if (data.isEmpty()) return;
      keep(data);
      if (!fullAuth(data, '\x02')) return;
    }
  } else if (plugin == "sha256_password") {
    if (!fullAuth(authData, '\x01')) return;
  }
  link.Send(uint8_t(sequence + 1), kOk);
  // Every query reads one row of three columns; the good-bye ends it.
  for (;;) {
    const QByteArray command = link.Receive(sequence);
    if (command.isEmpty() || command[0] != char(kQuery)) break;
    uint8_t next = 1;
    link.Send(next++, QByteArray(1, char(3)));
    for (int i = 0; i < 3; ++i) link.Send(next++, ColumnDefinition());
    link.Send(next++, kEof);
    QByteArray row;
    for (int i = 0; i < 3; ++i) row += char(FSetup.SessionCharSet.size()) + FSetup.SessionCharSet;
    link.Send(next++, row);
    link.Send(next++, kEof);
  }
  if (link.Ssl) SSL_shutdown(link.Ssl);
}
