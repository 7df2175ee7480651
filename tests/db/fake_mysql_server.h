#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <thread>

// A MySQL server of the test's own on a loopback port, as a hostile or an
// old peer would be: it greets, takes TLS as it is told (or breaks every
// handshake), asks for the authentication plugin it is told, and lets every
// login in. It records what the client sent, so a test sees whether a
// password left the client, and how. Linux only (POSIX sockets, OpenSSL's
// server side).
class TFakeMySqlServer {
 public:
  enum class TTls {
    None,    // offers no TLS
    Normal,  // TLS as today's servers have it
    Old,     // TLS 1.0 only, as MySQL 5.6 and early 5.7 servers have it
    Broken,  // offers TLS and then answers the handshake with no TLS at all
  };
  struct TSetup {
    TTls Tls = TTls::None;
    // PEM certificate and key of the TLS (Normal, Old).
    QString CertFile, KeyFile;
    // The plugin the greeting names, and the one the server then asks the
    // client to switch to (none: the login is let in at once).
    QByteArray InitialPlugin = "mysql_native_password";
    QByteArray SwitchTo;
    // caching_sha2_password: the scrambled password is in the server's
    // cache (the login ends there), or full authentication is asked for.
    bool FastAuth = false;
    // What every query after the login reads: one row, each column this
    // text (the session's character sets, which the client checks).
    QByteArray SessionCharSet = "utf8mb4";
  };

  explicit TFakeMySqlServer(TSetup setup);
  ~TFakeMySqlServer();
  TFakeMySqlServer(const TFakeMySqlServer&) = delete;
  TFakeMySqlServer& operator=(const TFakeMySqlServer&) = delete;

  quint16 Port() const { return FPort; }
  // Clients that asked for TLS; handshakes that succeeded; logins (the
  // client's handshake response) that came in plain, and over TLS.
  int TlsAttempts() const { return FTlsAttempts; }
  int TlsLogins() const { return FTlsLogins; }
  int PlainLogins() const { return FPlainLogins; }
  // The TLS version of the last handshake that succeeded, e.g. "TLSv1".
  QString TlsVersion() const;
  // Everything the clients sent after the greeting (TLS records decrypted),
  // handshake responses and answers to the plugin switch alike.
  QByteArray Received() const;
  // Answers to the plugin switch that arrived.
  int SwitchAnswers() const { return FSwitchAnswers; }
  // The server's RSA key pair for sha256_password and
  // caching_sha2_password (made at start): its public half as PEM, what a
  // server would send when asked, and how often a client asked for it.
  QByteArray PublicKeyPem() const { return FPublicKeyPem; }
  int KeyRequests() const { return FKeyRequests; }
  // The password of the last full authentication, decrypted with the
  // server's private key; empty when it came in clear or does not decrypt.
  QByteArray DecryptedPassword() const;

 private:
  void Serve();
  void Talk(int fd);

  TSetup FSetup;
  int FSocket = -1;
  quint16 FPort = 0;
  void* FContext = nullptr;  // SSL_CTX
  void* FKey = nullptr;      // EVP_PKEY, the RSA pair
  QByteArray FPublicKeyPem;
  QByteArray FFullAuthData;
  std::atomic<int> FKeyRequests{0};
  std::atomic<bool> FStop{false};
  std::atomic<int> FTlsAttempts{0}, FTlsLogins{0}, FPlainLogins{0}, FSwitchAnswers{0};
  mutable std::mutex FMutex;
  QByteArray FReceived;
  QString FTlsVersion;
  std::thread FThread;
};
