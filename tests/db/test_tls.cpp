// Encrypted connections and the password: the test server offers TLS with a
// certificate of a test CA made when it started, a second server offers
// none, and a fake server of the test's own offers TLS or none, breaks the
// handshake, speaks only TLS 1.0 or asks for the password in clear. Each
// connection's TLS setting is taken through the site file's keys as the
// program reads them.
#include "db/connecting_thread.h"
#include "db/data_module.h"
#include "db/database_error.h"
#include "db/nwk_detector.h"
#include "db/sql_connection.h"
#include "db/transaction_query.h"
#include "services/errors.h"
#include "services/site_settings.h"
#include "tests/db/db_test_helpers.h"
#include "tests/db/fake_mysql_server.h"
#include "tests/support/test_db.h"
#include "tests/support/test_names.h"
#include "tests/support/test_paths.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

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

// The directory's list holds every site's password: a directory connection
// that checks no certificate is named in the run log, once per start; one
// that checks it is not.
TEST_F(TTlsSiteTest, AnUnverifiedDirectoryIsNamedOnceInTheRunLog) {
  for (const bool verified : {false, true}) {
    SCOPED_TRACE(verified ? "required" : "preferred");
    UseSite(verified ? "[directory]\ntls=required\nca=" + TestServer().CaFile.toUtf8() + "\n"
                     : QByteArray());
    QFile::remove(TestTempDir() + "/running.log");
    TTestRunLog runLog;
    TfmNwkDetector detector;
    for (int i = 0; i < 2; ++i) {
      detector.ListLoaded = false;
      ASSERT_NO_THROW(detector.EnsureConnList());
    }
    EXPECT_EQ(detector.DirectoryVerified(), verified);
    EXPECT_EQ(runLog.Text().count("目录服务器的连接未经证书验证"), verified ? 0 : 1)
        << runLog.Text().toStdString();
    if (!verified) {
      EXPECT_TRUE(runLog.Text().contains(
          QString("目录服务器的连接未经证书验证（127.0.0.1:%1，tls=preferred）")
              .arg(TestServer().Port)))
          << runLog.Text().toStdString();
    }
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

// A file of the test CA's: "server" (.pem, -key.pem) is the test server's
// certificate, "other-ca" one that no CA of the tests signed.
QString TlsFile(const char* name) { return TestServer().Dir + "/tls/" + name; }

// A server that offers TLS and breaks the handshake (as one does whose TLS
// only knows what the client no longer takes, or someone on the way) never
// gets a plain connection: not with Preferred either, which used to try
// once more without TLS.
TEST_F(TTlsTest, NoPlainConnectionAfterAFailedHandshake) {
  const struct {
    const char* Name;
    TTlsMode Mode;
    int TlsAttempts, PlainLogins;
    std::optional<TDbFailure> Failure;  // none: connected
  } cases[] = {
      {"preferred_fails", TTlsMode::Preferred, 1, 0, TDbFailure::CannotConnect},
      {"required_refuses", TTlsMode::Required, 1, 0, TDbFailure::Untrusted},
      {"off_never_tries", TTlsMode::Off, 0, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(TestTempDir() + "/running.log");
    TTestRunLog runLog;
    TFakeMySqlServer::TSetup broken;
    broken.Tls = TFakeMySqlServer::TTls::Broken;
    TFakeMySqlServer fake(broken);
    TSqlConnection db;
    PointAt(db, TestServer(), fake.Port());
    db.Tls = TTlsSetting{c.Mode, TestServer().CaFile, QStringLiteral("[servers]")};
    try {
      db.Open();
      EXPECT_FALSE(c.Failure) << "connected to the fake server";
    } catch (const EDatabaseError& e) {
      ASSERT_TRUE(c.Failure) << e.Message().toStdString();
      EXPECT_EQ(int(e.Failure()), int(*c.Failure)) << e.Message().toStdString();
    }
    EXPECT_EQ(fake.TlsAttempts(), c.TlsAttempts);
    EXPECT_EQ(fake.PlainLogins(), c.PlainLogins);
    EXPECT_FALSE(runLog.Text().contains("不加密")) << runLog.Text().toStdString();
  }
}

// Old MySQL servers (5.6, early 5.7) offer TLS 1.0 only, which today's TLS
// library refuses by default. Preferred takes it, and says so in the run
// log, rather than sending in the clear; Required keeps the library's rules.
TEST_F(TTlsTest, AnOldServersTls10IsTakenByPreferredNotByRequired) {
  for (const TTlsMode mode : {TTlsMode::Preferred, TTlsMode::Required}) {
    const bool preferred = mode == TTlsMode::Preferred;
    SCOPED_TRACE(preferred ? "preferred" : "required");
    QFile::remove(TestTempDir() + "/running.log");
    TTestRunLog runLog;
    TFakeMySqlServer::TSetup old;
    old.Tls = TFakeMySqlServer::TTls::Old;
    old.CertFile = TlsFile("server") + ".pem";
    old.KeyFile = TlsFile("server") + "-key.pem";
    TFakeMySqlServer fake(old);
    TSqlConnection db;
    PointAt(db, TestServer(), fake.Port());
    db.Tls = TTlsSetting{mode, TestServer().CaFile, QStringLiteral("[servers]")};
    if (preferred) {
      ASSERT_NO_THROW(db.Open());
      EXPECT_EQ(fake.TlsVersion(), "TLSv1");
      EXPECT_EQ(fake.TlsLogins(), 1);
      EXPECT_TRUE(runLog.Text().contains(
          QString(
              "数据库[AppDB]的服务器只支持旧的加密协议TLSv1.0，按 tls=preferred 仍以它加密连接："
              "127.0.0.1:%1")
              .arg(fake.Port())))
          << runLog.Text().toStdString();
    } else {
      try {
        db.Open();
        ADD_FAILURE() << "connected";
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Failure(), TDbFailure::Untrusted) << e.Message().toStdString();
      }
    }
    EXPECT_EQ(fake.PlainLogins(), 0) << "never in the clear";
  }
}

// A server (or someone on the way) that asks for the password in clear, by
// mysql_clear_password or by dialog, first or as a plugin switch, gets no
// answer unless the certificate was verified: without TLS, with TLS that
// checks nothing (preferred), or ended by someone with a certificate of his
// own. With required, whose certificate verified, the server gets it.
TEST_F(TTlsTest, NoPasswordInTheClearUnlessTheCertificateWasVerified) {
  using TTls = TFakeMySqlServer::TTls;
  const QByteArray password = "geheim-Passwort-42";
  const struct {
    const char* Name;
    TTls Tls;
    const char* Cert;  // and its key: "server" or "other-ca"
    QByteArray Initial, SwitchTo;
    TTlsMode Mode;
    bool Sent;
  } cases[] = {
      {"plain_switch_to_clear", TTls::None, "", "mysql_native_password", "mysql_clear_password",
       TTlsMode::Preferred, false},
      {"plain_switch_to_dialog", TTls::None, "", "mysql_native_password", "dialog",
       TTlsMode::Preferred, false},
      {"plain_clear_at_once", TTls::None, "", "mysql_clear_password", "", TTlsMode::Preferred,
       false},
      {"plain_dialog_at_once", TTls::None, "", "dialog", "", TTlsMode::Preferred, false},
      {"off_switch_to_clear", TTls::None, "", "mysql_native_password", "mysql_clear_password",
       TTlsMode::Off, false},
      {"tls_of_someone_on_the_way_clear", TTls::Normal, "other-ca", "mysql_native_password",
       "mysql_clear_password", TTlsMode::Preferred, false},
      {"tls_of_someone_on_the_way_dialog", TTls::Normal, "other-ca", "mysql_native_password",
       "dialog", TTlsMode::Preferred, false},
      {"tls_unchecked_clear", TTls::Normal, "server", "mysql_clear_password", "",
       TTlsMode::Preferred, false},
      {"verified_clear", TTls::Normal, "server", "mysql_native_password", "mysql_clear_password",
       TTlsMode::Required, true},
      {"verified_dialog", TTls::Normal, "server", "mysql_native_password", "dialog",
       TTlsMode::Required, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString cert = QString::fromLatin1(c.Cert);
    TFakeMySqlServer fake({c.Tls, cert.isEmpty() ? QString() : TlsFile(c.Cert) + ".pem",
                           cert.isEmpty() ? QString() : TlsFile(c.Cert) + "-key.pem", c.Initial,
                           c.SwitchTo});
    TSqlConnection db;
    PointAt(db, TestServer(), fake.Port());
    db.Password = QString::fromLatin1(password);
    db.Tls = TTlsSetting{c.Mode, TestServer().CaFile, QStringLiteral("[servers]")};
    try {
      db.Open();
      EXPECT_TRUE(c.Sent) << "connected";
    } catch (const EDatabaseError& e) {
      EXPECT_FALSE(c.Sent) << e.Message().toStdString();
      EXPECT_EQ(e.Failure(), TDbFailure::CleartextRefused) << e.Message().toStdString();
      const QString plugin =
          QString::fromLatin1(c.SwitchTo.isEmpty() ? c.Initial : c.SwitchTo);
      EXPECT_EQ(e.Message(),
                QString("服务器要求 %1 登录：请在站点设置[servers]中给它配置 ca=（tls=required）"
                        "（127.0.0.1:%2，密码未发送）")
                    .arg(plugin)
                    .arg(fake.Port()));
      EXPECT_FALSE(e.MayHeal()) << "a setting to put right, or someone on the way";
    }
    EXPECT_EQ(fake.Received().contains(password), c.Sent);
    EXPECT_EQ(fake.PlainLogins() + fake.TlsLogins() > 0, c.Initial == "mysql_native_password")
        << "a first plugin that sends the password in clear gets nothing at all";
  }
}

// A file of the test's own, readable by this account only.
QString PrivateFile(const QString& name, const QByteArray& bytes) {
  const QString file = TestTempDir() + "/" + name;
  QFile f(file);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(bytes);
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  return file;
}

// The two logins that send the password itself, and the one whose hash is
// broken, against every state of the link. The password leaves only in
// clear inside TLS whose certificate was verified, or encrypted to the key
// pinned in the site file on a link without TLS; a key the server sends is
// never asked for. Elsewhere the connect fails naming the login and what to
// configure, and nothing of the password is sent.
TEST_F(TTlsTest, ThePasswordGoesOnlyToAVerifiedServerOrAPinnedKey) {
  using TTls = TFakeMySqlServer::TTls;
  enum class TLink { Plain, Unverified, Verified, Pinned, PinnedOther, PinnedUnverified };
  enum class TSent { Kept, InVerifiedTls, ToPinnedKey, Undecryptable };
  const QByteArray password = "geheim-Passwort-42";
  // A second key pair: a pinned key that is not the server's.
  TFakeMySqlServer other({});
  const QString otherKey = PrivateFile("other-server-key.pem", other.PublicKeyPem());
  const struct {
    const char* Name;
    QByteArray Initial, SwitchTo;
    TLink Link;
    TSent Sent;
  } cases[] = {
      {"caching_sha2_plain", "caching_sha2_password", "", TLink::Plain, TSent::Kept},
      {"caching_sha2_unverified_tls", "caching_sha2_password", "", TLink::Unverified,
       TSent::Kept},
      {"caching_sha2_verified", "caching_sha2_password", "", TLink::Verified,
       TSent::InVerifiedTls},
      {"caching_sha2_pinned_key", "caching_sha2_password", "", TLink::Pinned, TSent::ToPinnedKey},
      {"caching_sha2_pinned_key_not_the_servers", "caching_sha2_password", "",
       TLink::PinnedOther, TSent::Undecryptable},
      {"caching_sha2_pinned_key_over_unverified_tls", "caching_sha2_password", "",
       TLink::PinnedUnverified, TSent::Kept},
      {"switch_to_caching_sha2_plain", "mysql_native_password", "caching_sha2_password",
       TLink::Plain, TSent::Kept},
      {"switch_to_caching_sha2_unverified_tls", "mysql_native_password", "caching_sha2_password",
       TLink::Unverified, TSent::Kept},
      {"switch_to_caching_sha2_pinned_key", "mysql_native_password", "caching_sha2_password",
       TLink::Pinned, TSent::ToPinnedKey},
      {"sha256_plain", "mysql_native_password", "sha256_password", TLink::Plain, TSent::Kept},
      {"sha256_unverified_tls", "mysql_native_password", "sha256_password", TLink::Unverified,
       TSent::Kept},
      {"sha256_verified", "mysql_native_password", "sha256_password", TLink::Verified,
       TSent::InVerifiedTls},
      {"sha256_pinned_key", "mysql_native_password", "sha256_password", TLink::Pinned,
       TSent::ToPinnedKey},
      {"sha256_pinned_key_not_the_servers", "mysql_native_password", "sha256_password",
       TLink::PinnedOther, TSent::Undecryptable},
      {"sha256_pinned_key_over_unverified_tls", "mysql_native_password", "sha256_password",
       TLink::PinnedUnverified, TSent::Kept},
      {"old_password_plain", "mysql_native_password", "mysql_old_password", TLink::Plain,
       TSent::Kept},
      {"old_password_unverified_tls", "mysql_native_password", "mysql_old_password",
       TLink::Unverified, TSent::Kept},
      {"old_password_verified", "mysql_native_password", "mysql_old_password", TLink::Verified,
       TSent::Kept},
      {"old_password_pinned_key", "mysql_native_password", "mysql_old_password", TLink::Pinned,
       TSent::Kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool tls = c.Link == TLink::Unverified || c.Link == TLink::Verified ||
                     c.Link == TLink::PinnedUnverified;
    const char* cert = c.Link == TLink::Verified ? "server" : "other-ca";
    TFakeMySqlServer fake({tls ? TTls::Normal : TTls::None,
                           tls ? TlsFile(cert) + ".pem" : QString(),
                           tls ? TlsFile(cert) + "-key.pem" : QString(), c.Initial, c.SwitchTo});
    TSqlConnection db;
    PointAt(db, TestServer(), fake.Port());
    db.Password = QString::fromLatin1(password);
    db.Tls = TTlsSetting{c.Link == TLink::Verified ? TTlsMode::Required : TTlsMode::Preferred,
                         TestServer().CaFile, QStringLiteral("[servers]")};
    if (c.Link == TLink::Pinned || c.Link == TLink::PinnedUnverified)
      db.Tls.ServerPublicKeyFile = PrivateFile("pinned-server-key.pem", fake.PublicKeyPem());
    if (c.Link == TLink::PinnedOther) db.Tls.ServerPublicKeyFile = otherKey;
    const QString plugin = QString::fromLatin1(c.SwitchTo.isEmpty() ? c.Initial : c.SwitchTo);
    try {
      db.Open();
      EXPECT_NE(c.Sent, TSent::Kept) << "connected";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(c.Sent, TSent::Kept) << e.Message().toStdString();
      EXPECT_EQ(e.Failure(), TDbFailure::CleartextRefused) << e.Message().toStdString();
      EXPECT_TRUE(plugin == "mysql_old_password"
                      ? e.Message().startsWith("服务器要求的登录方式程序不用（例如 mysql_old_password")
                      : e.Message().startsWith("服务器要求 " + plugin + " 登录："))
          << e.Message().toStdString();
      EXPECT_TRUE(e.Message().endsWith(QString("（127.0.0.1:%1，密码未发送）").arg(fake.Port())))
          << e.Message().toStdString();
      if (plugin != "mysql_old_password") {
        EXPECT_TRUE(e.Message().contains("ca=（tls=required）")) << e.Message().toStdString();
      }
      EXPECT_FALSE(e.MayHeal());
    }
    EXPECT_EQ(fake.Received().contains(password), c.Sent == TSent::InVerifiedTls);
    EXPECT_EQ(fake.DecryptedPassword(),
              c.Sent == TSent::ToPinnedKey ? password : QByteArray());
    EXPECT_EQ(fake.KeyRequests(), 0) << "a key the server sends is never used";
    if (c.Sent == TSent::InVerifiedTls) {
      EXPECT_EQ(fake.TlsLogins(), 1);
    }
  }
}

// caching_sha2_password's challenge-response (the server has the password
// in its cache) sends nothing of the password, on any link.
TEST_F(TTlsTest, CachingSha2FastAuthSendsNoPassword) {
  TFakeMySqlServer::TSetup fast;
  fast.InitialPlugin = "caching_sha2_password";
  fast.FastAuth = true;
  TFakeMySqlServer fake(fast);
  TSqlConnection db;
  PointAt(db, TestServer(), fake.Port());
  db.Password = QStringLiteral("geheim-Passwort-42");
  db.Tls.ServerPublicKeyFile = PrivateFile("fast-server-key.pem", fake.PublicKeyPem());
  ASSERT_NO_THROW(db.Open());
  EXPECT_FALSE(fake.Received().contains("geheim-Passwort-42"));
  EXPECT_TRUE(fake.DecryptedPassword().isEmpty());
}

// A pinned key that cannot be used is a setting to put right, refused
// before anything is sent: missing, not a key, or a file others may change.
TEST_F(TTlsTest, APinnedKeyThatCannotBeUsedIsRefusedBeforeTheConnect) {
  TFakeMySqlServer::TSetup setup;
  setup.InitialPlugin = "caching_sha2_password";
  TFakeMySqlServer fake(setup);
  const QString writable = PrivateFile("others-may-write.pem", fake.PublicKeyPem());
  QFile::setPermissions(writable, QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther |
                                      QFile::ReadOther);
  const struct {
    const char* Name;
    QString File;
    const char* Why;
  } cases[] = {
      {"missing", TestTempDir() + "/no-such-key.pem", "无法读取"},
      {"not_a_key", PrivateFile("not-a-key.pem", "hello\n"), "不是 PEM 格式的 RSA 公钥"},
      {"others_may_write", writable, "其他用户可以修改"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSqlConnection db;
    PointAt(db, TestServer(), fake.Port());
    db.Tls.Source = QStringLiteral("[erp]");
    db.Tls.ServerPublicKeyFile = c.File;
    try {
      db.Open();
      ADD_FAILURE() << "connected";
    } catch (const EDatabaseError& e) {
      EXPECT_TRUE(e.Message().startsWith("站点设置[erp]的服务器公钥（server_public_key=）"))
          << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(c.Why)) << e.Message().toStdString();
      EXPECT_FALSE(e.MayHeal());
    }
    EXPECT_EQ(fake.PlainLogins() + fake.TlsLogins(), 0) << "nothing sent";
  }
}

// The password of the usual plugin is never in the clear: the server gets
// a hash of it mixed with its challenge.
TEST_F(TTlsTest, TheUsualPluginConnectsWithoutTlsAndKeepsThePasswordHidden) {
  TFakeMySqlServer fake({});
  TSqlConnection db;
  PointAt(db, TestServer(), fake.Port());
  db.Password = QStringLiteral("geheim-Passwort-42");
  ASSERT_NO_THROW(db.Open());
  EXPECT_EQ(fake.PlainLogins(), 1);
  EXPECT_FALSE(fake.Received().contains("geheim-Passwort-42"));
}

// Required checks the certificate against the server's name as the
// settings give it, though the client connects to one of its addresses:
// the test server's certificate names 127.0.0.1 and localhost (whose
// addresses are ::1, where the server does not listen, and 127.0.0.1).
TEST_F(TTlsTest, RequiredChecksTheNameTheSettingsGive) {
  const struct {
    const char* Name;
    QString Host;
    bool Verified;
  } cases[] = {
      {"address_named", "127.0.0.1", true},
      {"name_named", "localhost", true},
      {"name_not_named", TestNames::Db, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Host == TestNames::Db && !TestNames::Served()) {
      std::printf("skipped %s: %s\n", c.Name, TestNames::NotServed());
      continue;
    }
    TSqlConnection db;
    PointAt(db, TestServer());
    db.HostName = c.Host;
    db.Tls = TTlsSetting{TTlsMode::Required, TestServer().CaFile, QStringLiteral("[servers]")};
    try {
      db.Open();
      EXPECT_TRUE(c.Verified) << "connected";
      EXPECT_FALSE(ServerSideCipher(db).isEmpty());
    } catch (const EDatabaseError& e) {
      EXPECT_FALSE(c.Verified) << e.Message().toStdString();
      EXPECT_EQ(e.Failure(), TDbFailure::Untrusted) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().startsWith("数据库服务器的证书无法验证: " + c.Host + ":"))
          << e.Message().toStdString();
    }
  }
}

}  // namespace
