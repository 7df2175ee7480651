// Encrypted connections: the test server offers TLS with a certificate of a
// test CA made when it started, a second server offers none, and a fake
// server breaks every TLS handshake. Each connection's TLS setting is taken
// through the site file's keys as the program reads them.
#include "db/connecting_thread.h"
#include "db/data_module.h"
#include "db/database_error.h"
#include "db/nwk_detector.h"
#include "db/sql_connection.h"
#include "db/transaction_query.h"
#include "services/errors.h"
#include "services/site_settings.h"
#include "tests/db/db_test_helpers.h"
#include "tests/support/test_db.h"
#include "tests/support/test_paths.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum class TServer { Tls, Plain };
enum class TCa { None, Good, Other, Missing };
enum class TOutcome { Encrypted, Unencrypted, NoTls, Untrusted, SettingRefused };

const TTestServer& ServerOf(TServer server) {
  return server == TServer::Tls ? TestServer() : PlainTestServer();
}

QString CaFileOf(TCa ca) {
  switch (ca) {
    case TCa::None:
      return QString();
    case TCa::Good:
      return TestServer().CaFile;
    case TCa::Other:
      return TestServer().OtherCaFile;
    case TCa::Missing:
      return TestTempDir() + "/no-such-ca.pem";
  }
  return QString();
}

void PointAt(TSqlConnection& c, const TTestServer& server, quint16 port = 0) {
  c.Name = QStringLiteral("AppDB");
  c.HostName = server.Host;
  c.Port = port ? port : server.Port;
  c.UserName = QStringLiteral("root");
  c.Password = server.RootPassword;
  c.DatabaseName.clear();
  c.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=5", "MYSQL_OPT_READ_TIMEOUT=10",
              "MYSQL_OPT_WRITE_TIMEOUT=10"};
}

// The cipher of the connection as the server sees it; empty when plain.
QString ServerSideCipher(TSqlConnection& c) {
  auto q = NewQuery(c);
  q->SetSQL(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
  q->Open();
  return q->Fields(1).AsString();
}

class TTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseTestSiteSettings();
    // Both servers up before the first case, so no case pays for a start.
    ASSERT_FALSE(TestServer().CaFile.isEmpty()) << "the test server offers no TLS";
    ASSERT_TRUE(PlainTestServer().CaFile.isEmpty());
  }
};

TEST_F(TTlsTest, EachSettingAgainstServersWithAndWithoutTls) {
  const struct {
    const char* Name;
    TServer Server;
    TTlsMode Mode;
    TCa Ca;
    TOutcome Outcome;
  } cases[] = {
      {"required_good_certificate", TServer::Tls, TTlsMode::Required, TCa::Good,
       TOutcome::Encrypted},
      {"required_certificate_of_another_ca", TServer::Tls, TTlsMode::Required, TCa::Other,
       TOutcome::Untrusted},
      {"required_server_without_tls", TServer::Plain, TTlsMode::Required, TCa::Good,
       TOutcome::NoTls},
      {"required_without_a_ca", TServer::Tls, TTlsMode::Required, TCa::None,
       TOutcome::SettingRefused},
      {"required_ca_file_missing", TServer::Tls, TTlsMode::Required, TCa::Missing,
       TOutcome::SettingRefused},
      {"preferred_server_with_tls", TServer::Tls, TTlsMode::Preferred, TCa::None,
       TOutcome::Encrypted},
      {"preferred_certificate_not_checked", TServer::Tls, TTlsMode::Preferred, TCa::Other,
       TOutcome::Encrypted},
      {"preferred_server_without_tls", TServer::Plain, TTlsMode::Preferred, TCa::None,
       TOutcome::Unencrypted},
      {"off_server_with_tls", TServer::Tls, TTlsMode::Off, TCa::None, TOutcome::Unencrypted},
      {"off_server_without_tls", TServer::Plain, TTlsMode::Off, TCa::None,
       TOutcome::Unencrypted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTestServer& server = ServerOf(c.Server);
    TSqlConnection db;
    PointAt(db, server);
    db.Tls = TTlsSetting{c.Mode, CaFileOf(c.Ca), QStringLiteral("[servers]")};
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server.Port);
    switch (c.Outcome) {
      case TOutcome::Encrypted:
      case TOutcome::Unencrypted: {
        ASSERT_NO_THROW(db.Open());
        const QString cipher = ServerSideCipher(db);
        EXPECT_EQ(cipher.isEmpty(), c.Outcome == TOutcome::Unencrypted) << cipher.toStdString();
        break;
      }
      case TOutcome::NoTls:
      case TOutcome::Untrusted:
        try {
          db.Open();
          ADD_FAILURE() << "connected";
        } catch (const EDatabaseError& e) {
          const bool noTls = c.Outcome == TOutcome::NoTls;
          EXPECT_EQ(e.Failure(), noTls ? TDbFailure::NoTls : TDbFailure::Untrusted);
          EXPECT_TRUE(e.Message().startsWith(noTls ? "数据库服务器不支持加密连接: " + address
                                                   : "数据库服务器的证书无法验证: " + address))
              << e.Message().toStdString();
          EXPECT_FALSE(e.MayHeal()) << "a setting to put right, not an outage";
        }
        EXPECT_FALSE(db.Connected());
        break;
      case TOutcome::SettingRefused:
        try {
          db.Open();
          ADD_FAILURE() << "connected";
        } catch (const EDatabaseError& e) {
          EXPECT_TRUE(e.Message().contains("[servers]")) << e.Message().toStdString();
          EXPECT_FALSE(e.MayHeal());
        }
        EXPECT_FALSE(db.Connected());
        break;
    }
  }
}

// A copy of a connection for another thread keeps its TLS setting.
TEST_F(TTlsTest, SettingsCopyKeepsTls) {
  TSqlConnection source, copy;
  source.Tls = TTlsSetting{TTlsMode::Required, "/ca.pem", "[erp]"};
  copy.AssignSettings(source);
  EXPECT_EQ(int(copy.Tls.Mode), int(TTlsMode::Required));
  EXPECT_EQ(copy.Tls.CaFile, "/ca.pem");
}

// The site file's keys reach the directory connection, the application
// database and the ERP database (whose address comes from global_cfg).
class TTlsSiteTest : public TDbTest {
 protected:
  void TearDown() override { UseTestSiteSettings(); }
  void UseSite(const QByteArray& tlsKeys) {
    const TTestServer& s = TestServer();
    const QString file = TestTempDir() + "/site-tls-all.ini";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("[directory]\nhost=127.0.0.1\nport=%1\nuser=vlkadm\npassword=%2\n"
                           "[servers]\nknown1_listed=127.0.0.1\nknown1_local=127.0.0.1:%1\n"
                           "password=%3\n[client]\nconnect_timeout=5\n")
                .arg(s.Port)
                .arg(s.VlkadmPassword, s.RootPassword)
                .toUtf8() +
            tlsKeys);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qputenv("QINGHE_SITE_CONFIG", file.toUtf8());
    ReloadSiteSettings();
  }
};

TEST_F(TTlsSiteTest, EveryConnectionTakesItsSection) {
  const QByteArray good = TestServer().CaFile.toUtf8(), other = TestServer().OtherCaFile.toUtf8();
  // Which connection gets the other CA, and so must be the one refused.
  const struct {
    const char* Name;
    QByteArray Keys;
    const char* Refused;  // "directory", "AppDB", "ErpDB" or nothing
  } cases[] = {
      {"all_required_and_trusted",
       "[directory]\ntls=required\nca=" + good + "\n[servers]\ntls=required\nca=" + good +
           "\n[erp]\ntls=required\nca=" + good + "\n",
       ""},
      {"directory_untrusted", "[directory]\ntls=required\nca=" + other + "\n", "directory"},
      {"application_server_untrusted", "[servers]\ntls=required\nca=" + other + "\n", "AppDB"},
      {"erp_untrusted", "[erp]\ntls=required\nca=" + other + "\n", "ErpDB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    UseSite(c.Keys);
    const QString refused = QLatin1String(c.Refused);
    auto expectOpen = [&](TSqlConnection& db, const QString& name,
                          const std::function<void()>& open) {
      if (refused == name) {
        try {
          open();
          ADD_FAILURE() << name.toStdString() << " connected";
        } catch (const std::exception& e) {
          const auto* db = dynamic_cast<const EDatabaseError*>(&e);
          ASSERT_NE(db, nullptr) << ErrorText(e).toStdString();
          EXPECT_EQ(db->Failure(), TDbFailure::Untrusted) << db->Message().toStdString();
        }
      } else {
        ASSERT_NO_THROW(open()) << name.toStdString();
        EXPECT_FALSE(ServerSideCipher(db).isEmpty()) << name.toStdString();
      }
    };
    {
      TfmNwkDetector detector;
      expectOpen(detector.MySQL56Connection1, "directory", [&] { detector.EnsureConnList(); });
    }
    TfmDM dm;
    fmDM = &dm;
    PointAtTestServer(dm.AppDB);
    WriteErpSettings();
    expectOpen(dm.AppDB, "AppDB", [&] { dm.AppDB.Open(); });
    if (dm.AppDB.Connected()) expectOpen(dm.ErpDB, "ErpDB", [&] { dm.ErpDB.Open(); });
    fmDM = nullptr;
  }
}

// The connecting thread tries again while the network or the server is
// away, but a TLS requirement that is not met is a setting to put right:
// it is reported once, with its reason, and not retried.
TEST_F(TTlsSiteTest, TlsRefusalIsNotRetriedInTheBackground) {
  UseSite("[servers]\ntls=required\nca=" + TestServer().OtherCaFile.toUtf8() + "\n");
  TTestRunLog runLog;
  TfmDM dm;
  fmDM = &dm;
  PointAtTestServer(dm.AppDB);
  TNotifyRecorder window;
  TConnectOptions options;
  options.Retry = true;
  options.RetryPauses = {std::chrono::milliseconds(10)};
  dm.StartConnecting(nullptr, &window, options);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !dm.ConnectingThreadRunning(); }))
      << "still retrying";
  EXPECT_EQ(window.Types(), QList<int>({WM_DB_CONNECTING, WM_DB_CONNECT_FAILED}));
  TConnectNotice failed;
  for (TConnectNotice n = dm.TakeConnectNotice(); n.Type != 0; n = dm.TakeConnectNotice())
    if (n.Type == WM_DB_CONNECT_FAILED) failed = n;
  EXPECT_EQ(failed.RetrySeconds, 0);
  EXPECT_TRUE(failed.Reason.startsWith("数据库服务器的证书无法验证: ")) << failed.Reason.toStdString();
  fmDM = nullptr;
}

// A fake server that offers TLS and then breaks every handshake, as a server
// does whose TLS only knows protocol versions the client no longer takes.
// A plain login it refuses as a wrong password would be.
class TTlsBreakingServer {
 public:
  TTlsBreakingServer() {
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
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
  ~TTlsBreakingServer() {
    FStop = true;
    FThread.join();
    ::close(FSocket);
  }
  quint16 Port() const { return FPort; }
  int TlsAttempts() const { return FTlsAttempts; }
  int PlainLogins() const { return FPlainLogins; }

 private:
  static void Send(int fd, uint8_t sequence, const QByteArray& payload) {
    QByteArray packet;
    packet += char(payload.size() & 0xff);
    packet += char((payload.size() >> 8) & 0xff);
    packet += char((payload.size() >> 16) & 0xff);
    packet += char(sequence);
    packet += payload;
    (void)::send(fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL);
  }
  static QByteArray Receive(int fd) {
    auto readAll = [fd](char* to, size_t n) {
      while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        const ssize_t got = ::recv(fd, to, n, 0);
        if (got <= 0) return false;
        to += got;
        n -= size_t(got);
      }
      return true;
    };
    unsigned char header[4];
    if (!readAll(reinterpret_cast<char*>(header), 4)) return {};
    QByteArray payload(header[0] | header[1] << 8 | header[2] << 16, '\0');
    if (!readAll(payload.data(), size_t(payload.size()))) return {};
    return payload;
  }
  static QByteArray Greeting() {
    // Protocol 10; CLIENT_SSL among the capabilities, with protocol 4.1,
    // secure connection and plugin authentication.
    QByteArray g;
    g += char(10);
    g += QByteArray("5.7.44-fake") + '\0';
    g += QByteArray("\x01\x00\x00\x00", 4);  // connection id
    g += QByteArray("abcdefgh") + '\0';      // scramble, part 1, and filler
    const uint32_t caps = 0x0001 | 0x0004 | 0x0008 | 0x0200 | 0x0800 | 0x2000 | 0x8000 |
                          (1u << 16) | (1u << 17) | (1u << 19);
    g += char(caps & 0xff);
    g += char((caps >> 8) & 0xff);
    g += char(33);                    // utf8_general_ci
    g += QByteArray("\x02\x00", 2);  // autocommit
    g += char((caps >> 16) & 0xff);
    g += char((caps >> 24) & 0xff);
    g += char(21);
    g += QByteArray(10, '\0');
    g += QByteArray("ijklmnopqrst") + '\0';  // scramble, part 2
    g += QByteArray("mysql_native_password") + '\0';
    return g;
  }
  void Serve() {
    while (!FStop) {
      pollfd p{FSocket, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(FSocket, nullptr, nullptr);
      if (fd < 0) continue;
      Send(fd, 0, Greeting());
      const QByteArray answer = Receive(fd);
      const uint32_t caps = answer.size() >= 4 ? uint8_t(answer[0]) | uint8_t(answer[1]) << 8
                                               : 0;
      if (answer.size() == 32 && (caps & 0x0800)) {
        // The client asks for TLS and starts its handshake: it gets no
        // TLS record back.
        ++FTlsAttempts;
        const char notTls[] = "this is no TLS\n";
        (void)::send(fd, notTls, sizeof notTls - 1, MSG_NOSIGNAL);
      } else if (!answer.isEmpty()) {
        ++FPlainLogins;
        Send(fd, 2,
             QByteArray("\xff\x15\x04#28000", 8) + "Access denied for user (fake server)");
      }
      ::close(fd);
    }
  }

  int FSocket = -1;
  quint16 FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FTlsAttempts{0}, FPlainLogins{0};
  std::thread FThread;
};

// Preferred only asks for TLS: a server whose TLS cannot be agreed on is
// still reached without it, with a warning in the run log. Required never
// falls back.
TEST_F(TTlsTest, BrokenTlsHandshake) {
  const struct {
    const char* Name;
    TTlsMode Mode;
    int TlsAttempts, PlainLogins;
    TDbFailure Failure;
  } cases[] = {
      {"preferred_falls_back_to_plain", TTlsMode::Preferred, 1, 1, TDbFailure::CannotConnect},
      {"required_refuses", TTlsMode::Required, 1, 0, TDbFailure::Untrusted},
      {"off_never_tries", TTlsMode::Off, 0, 1, TDbFailure::CannotConnect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(TestTempDir() + "/running.log");
    TTestRunLog runLog;
    TTlsBreakingServer fake;
    TSqlConnection db;
    PointAt(db, TestServer(), fake.Port());
    db.Tls = TTlsSetting{c.Mode, TestServer().CaFile, QStringLiteral("[servers]")};
    try {
      db.Open();
      ADD_FAILURE() << "connected to the fake server";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Failure(), c.Failure) << e.Message().toStdString();
      if (c.Failure == TDbFailure::CannotConnect) {
        EXPECT_TRUE(e.Message().contains("fake server")) << e.Message().toStdString();
      }
    }
    EXPECT_EQ(fake.TlsAttempts(), c.TlsAttempts);
    EXPECT_EQ(fake.PlainLogins(), c.PlainLogins);
    EXPECT_EQ(runLog.Text().contains("改用不加密的连接"), c.Mode == TTlsMode::Preferred)
        << runLog.Text().toStdString();
  }
}

}  // namespace
