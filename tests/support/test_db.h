#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>

struct st_mysql;
class TSqlConnection;

// The private MariaDB server of the test run (scripts/testdb.sh), shared by
// the DB tests one program at a time. Its folder comes from
// QINGHE_TEST_DB_DIR (set by ctest); a test program run by hand uses
// <build>/testdb and starts the server there when it is not running.
struct TTestServer {
  QString Dir;
  QString SiteFile;  // the site settings file naming this server
  QString Host = QStringLiteral("127.0.0.1");
  quint16 Port = 0;
  QString RootPassword;    // root@127.0.0.1, the application server's login
  QString VlkadmPassword;  // vlkadm@127.0.0.1, the directory's and the ERP's
  // The test CA that signed the server's certificate (issued to 127.0.0.1
  // and localhost), and a CA that signed nothing of it; both empty for a
  // server without TLS.
  QString CaFile, OtherCaFile;
};
// Raises std::runtime_error when no server can be had.
const TTestServer& TestServer();
// A second private server that offers no TLS at all (testdb.sh --no-tls),
// for the TLS tests, with no databases of the program. Its folder comes
// from QINGHE_TEST_PLAIN_DB_DIR; run by hand, <build>/testdb-plain.
const TTestServer& PlainTestServer();

// QINGHE_SITE_CONFIG := the server's site file, and the settings reloaded.
void UseTestSiteSettings();

// The test server's site file with some of its values changed; a field left
// at its default keeps the server's own. The timeouts go right after
// connect_timeout, where they count before any later line of the same key.
struct TSiteChanges {
  quint16 DirectoryPort = 0;  // the directory at this port of its host
  QString AppServer = QString();  // known1_local, where AppDB connects
  int ConnectTimeout = 0, Timeout = 0, DetectTimeout = 0;
  QString DirectoryHost = QString();  // the directory by this name or address
};
QString ChangedSiteText(const TSiteChanges& changes);
// The same, written to fileName readable by this account only (the program
// refuses a site file others may change); returns fileName.
QString WriteChangedSite(const QString& fileName, const TSiteChanges& changes);

// Drops and recreates vlk_work, newcrm and vlk_wh_info from db/schema/.
void LoadTestSchema();
// Empties every table of the three databases (much quicker than a reload).
void ClearTestTables();

// Host, port, user and password of the test server on a connection; the
// database named (root for vlk_work, vlkadm for the others by default).
void PointAtTestServer(TSqlConnection& connection, const QString& database = "vlk_work",
                       const QString& user = QString());
// The "ERPDB.*" rows of global_cfg for the test server's newcrm as vlkadm.
void WriteErpSettings();

// A connection of its own (raw client, autocommit) to watch the server from
// outside the program: what it sees is committed.
class TTestDbConnection {
 public:
  explicit TTestDbConnection(const QString& database = QStringLiteral("vlk_work"));
  ~TTestDbConnection();
  TTestDbConnection(const TTestDbConnection&) = delete;
  TTestDbConnection& operator=(const TTestDbConnection&) = delete;

  // One or more statements separated by ';'; results are dropped.
  void Exec(const QString& sql);
  // Rows as texts; NULL reads as "<NULL>".
  QList<QStringList> Rows(const QString& sql);
  // First column of the first row; empty text when there is no row.
  QString Scalar(const QString& sql);
  QByteArray Bytes(const QString& sql);
  int64_t Count(const QString& sql) { return Scalar(sql).toLongLong(); }
  // A text as an SQL string literal.
  QString Quote(const QString& text);
  st_mysql* Handle() const { return FHandle; }

 private:
  st_mysql* FHandle = nullptr;
};

// Replaces the published build of 青禾 for the platform with this archive,
// stored in parts of 65535 bytes the way a publisher without any of our
// checks would (a tampered, damaged or foreign build).
void StoreBuildRows(TTestDbConnection& db, const QByteArray& archive, const QString& version,
                    const QString& targetOs);

// Fixture for tests against the server: the site settings and a fresh load
// of the schema once per test suite, every table emptied before each test.
class TDbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
};
