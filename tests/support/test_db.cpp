/*
 * Gives the tests a private database server: finds or starts it, reads its port and passwords from
 * its folder, writes site settings that name it, loads and empties the schema, and runs plain SQL
 * against it. TestServer and PlainTestServer each fill their TTestServer on first use; Connect and
 * the settings helpers work from the first. Connect opens root handles, RunAll sends batches
 * through them, and Fail turns errors into std::runtime_error. TDbTest ties this together for a
 * suite.
 */
#include "tests/support/test_db.h"

#include "db/sql_connection.h"
#include "services/app_identity.h"
#include "services/site_settings.h"
#include "tests/support/test_disk.h"
#include "tests/support/test_paths.h"

#include <QFile>
#include <QOperatingSystemVersion>
#include <QProcess>
#include <QRegularExpression>

#include <mysql.h>

#include <memory>
#include <stdexcept>

namespace {

// An unreadable file reads as empty text, so a missing port file becomes port 0 in LoadServer and
// is refused there.
QString ReadFileText(const QString& name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll()).trimmed();
}

[[noreturn]] void Fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

TTestServer LoadServer(const char* dirVariable, const QString& defaultDir,
                       const QStringList& startOptions) {
  QString dir = qEnvironmentVariable(dirVariable);
  if (dir.isEmpty() && QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows)
    Fail(QStringLiteral("%1 names no test server (windows/test.sh starts one)")
             .arg(QLatin1String(dirVariable)));
  if (dir.isEmpty()) {
    // A test program started by hand: start (or reuse) the server the way
    // the ctest fixture does; it stays running for the next run.
    dir = defaultDir;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(QINGHE_SOURCE_DIR "/scripts/testdb.sh"),
            QStringList{"start", dir} + startOptions);
    if (!p.waitForFinished(180000) || p.exitCode() != 0)
      Fail(QStringLiteral("test database server could not be started in ") + dir);
  }
  TTestServer s;
  s.Dir = dir;
  s.SiteFile = dir + "/site.ini";
  s.Port = quint16(ReadFileText(dir + "/port").toUInt());
  const TSiteSettings site = TSiteSettings::LoadFile(s.SiteFile);
  s.RootPassword = site.ServerPassword;
  s.VlkadmPassword = site.DirectoryPassword;
  if (s.Port == 0 || s.RootPassword.isEmpty()) Fail("bad test server folder " + dir);
  if (QFile::exists(dir + "/tls/ca.pem")) {
    s.CaFile = dir + "/tls/ca.pem";
    s.OtherCaFile = dir + "/tls/other-ca.pem";
  }
  return s;
}

// Returns an open root handle, which the caller must close with mysql_close. An empty database
// name selects none, as LoadTestSchema needs because it drops the databases.
// CLIENT_MULTI_STATEMENTS in flags is what lets RunAll send several statements at once.
MYSQL* Connect(const QString& database, unsigned long flags) {
  const TTestServer& s = TestServer();
  InitMySqlClientLibrary();
  MYSQL* h = mysql_init(nullptr);
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(h, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(h, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  QByteArray host = s.Host.toUtf8(), pw = s.RootPassword.toUtf8(), db = database.toUtf8();
  if (!mysql_real_connect(h, host.constData(), "root", pw.constData(),
                          db.isEmpty() ? nullptr : db.constData(), s.Port, nullptr, flags)) {
    // The text is copied before mysql_close frees the handle that owns it.
    QString error = QString::fromUtf8(mysql_error(h));
    mysql_close(h);
    Fail("test observer connection failed: " + error);
  }
  return h;
}

// The server answers each statement separately, and the handle takes no new query until all
// answers are fetched, so the loop reads on until mysql_next_result returns -1. A positive value
// is a failure in a later statement: for "A; B; C" with B wrong, mysql_real_query succeeds, the
// first mysql_next_result reports B, and C is not run.
void RunAll(MYSQL* h, const QByteArray& sql) {
  if (mysql_real_query(h, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
    Fail(QString::fromUtf8(mysql_error(h)) + " in: " + QString::fromUtf8(sql.left(200)));
  for (;;) {
    if (MYSQL_RES* r = mysql_store_result(h)) mysql_free_result(r);
    int next = mysql_next_result(h);
    if (next < 0) break;
    if (next > 0)
      Fail(QString::fromUtf8(mysql_error(h)) + " in: " + QString::fromUtf8(sql.left(200)));
  }
}

// Each name is both a database and the name of its file in db/schema, so a new entry needs such a
// file.
const char* const GSchemaDatabases[] = {"vlk_work", "newcrm", "vlk_wh_info"};

}  // namespace

const TTestServer& TestServer() {
  // If LoadServer throws, the static stays unset and the next call tries again.
  static const TTestServer server =
      LoadServer("QINGHE_TEST_DB_DIR", QStringLiteral(QINGHE_BINARY_DIR "/testdb"), {});
  return server;
}

const TTestServer& PlainTestServer() {
  static const TTestServer server =
      LoadServer("QINGHE_TEST_PLAIN_DB_DIR", QStringLiteral(QINGHE_BINARY_DIR "/testdb-plain"),
                 {"--no-tls"});
  return server;
}

void UseTestSiteSettings() {
  // A copy readable by this account only, the system's own way: under Wine
  // the server's file has no access list, which the program refuses.
  const QString copy = TestTempDir() + "/test-server-site.ini";
  // QFile::copy does not overwrite, and a second suite in the same program would find the first
  // one's copy.
  QFile::remove(copy);
  if (!QFile::copy(TestServer().SiteFile, copy)) Fail("cannot copy " + TestServer().SiteFile);
  ExposeToOthers(copy, false, false);
  qputenv("QINGHE_SITE_CONFIG", QFile::encodeName(copy));
  ReloadSiteSettings();
}

// The port pattern needs the host line directly after [directory] and the port line directly after
// that. Where a pattern does not match, replace leaves the text as it was and reports nothing.
QString ChangedSiteText(const TSiteChanges& changes) {
  QFile in(TestServer().SiteFile);
  if (!in.open(QIODevice::ReadOnly)) Fail("cannot read " + TestServer().SiteFile);
  QString text = QString::fromUtf8(in.readAll());
  if (changes.DirectoryPort != 0)
    text.replace(QRegularExpression("\\[directory\\]\nhost=([^\n]*)\nport=[^\n]*"),
                 QString("[directory]\nhost=\\1\nport=%1").arg(changes.DirectoryPort));
  if (!changes.DirectoryHost.isEmpty())
    text.replace(QRegularExpression("\\[directory\\]\nhost=[^\n]*"),
                 "[directory]\nhost=" + changes.DirectoryHost);
  if (!changes.AppServer.isEmpty())
    text.replace(QRegularExpression("known1_local=[^\n]*"), "known1_local=" + changes.AppServer);
  // "\1" puts back the matched line, so an unset ConnectTimeout keeps the server's own. With
  // Timeout 5 and DetectTimeout 2 alone, a line connect_timeout=30 stays and is followed by
  // timeout=5 and detect_timeout=2, each on its own line.
  QString timeouts = changes.ConnectTimeout > 0
                         ? QString("connect_timeout=%1").arg(changes.ConnectTimeout)
                         : QStringLiteral("\\1");
  if (changes.Timeout > 0) timeouts += QString("\ntimeout=%1").arg(changes.Timeout);
  if (changes.DetectTimeout > 0) timeouts += QString("\ndetect_timeout=%1").arg(changes.DetectTimeout);
  text.replace(QRegularExpression("(connect_timeout=[^\n]*)"), timeouts);
  return text;
}

QString WriteChangedSite(const QString& fileName, const TSiteChanges& changes) {
  QFile out(fileName);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fail("cannot write " + fileName);
  out.write(ChangedSiteText(changes).toUtf8());
  out.close();
  ExposeToOthers(fileName, false, false);
  return fileName;
}

void LoadTestSchema() {
  MYSQL* h = Connect(QString(), CLIENT_MULTI_STATEMENTS);
  std::unique_ptr<MYSQL, void (*)(MYSQL*)> guard(h, mysql_close);
  for (const char* db : GSchemaDatabases) {
    QFile f(QStringLiteral(QINGHE_SOURCE_DIR "/db/schema/%1.sql").arg(QLatin1String(db)));
    if (!f.open(QIODevice::ReadOnly)) Fail("missing schema file " + f.fileName());
    RunAll(h, QByteArray("DROP DATABASE IF EXISTS `") + db + "`");
    // Nothing here recreates the dropped database, so the schema file must create it and select it
    // itself.
    RunAll(h, f.readAll());
  }
}

void ClearTestTables() {
  MYSQL* h = Connect(QString(), CLIENT_MULTI_STATEMENTS);
  std::unique_ptr<MYSQL, void (*)(MYSQL*)> guard(h, mysql_close);
  QByteArray sql;
  for (const char* db : GSchemaDatabases) {
    QByteArray list = QByteArray(
                          "SELECT table_name FROM information_schema.tables WHERE "
                          "table_type='BASE TABLE' AND table_schema='") +
                      db + "'";
    if (mysql_real_query(h, list.constData(), static_cast<unsigned long>(list.size())) != 0)
      Fail(QString::fromUtf8(mysql_error(h)));
    MYSQL_RES* r = mysql_store_result(h);
    while (MYSQL_ROW row = mysql_fetch_row(r))
      sql += QByteArray("DELETE FROM `") + db + "`.`" + row[0] + "`;";
    mysql_free_result(r);
  }
  // An empty query is an error to the server, so nothing is sent when no table was found.
  if (!sql.isEmpty()) RunAll(h, sql);
}

void PointAtTestServer(TSqlConnection& connection, const QString& database, const QString& user) {
  const TTestServer& s = TestServer();
  // The database picks the login only when no user is given: newcrm leads to vlkadm. Any login
  // other than root is given vlkadm's password.
  QString login = user.isEmpty() ? (database == "vlk_work" ? "root" : "vlkadm") : user;
  connection.HostName = s.Host;
  connection.Port = s.Port;
  connection.UserName = login;
  connection.Password = login == "root" ? s.RootPassword : s.VlkadmPassword;
  connection.DatabaseName = database;
}

void WriteErpSettings() {
  const TTestServer& s = TestServer();
  TTestDbConnection db;
  db.Exec(QStringLiteral("DELETE FROM global_cfg WHERE SKey LIKE 'ERPDB.%'"));
  const QList<QPair<QString, QString>> rows = {{"ERPDB.SERVER", s.Host},
                                               {"ERPDB.PORT", QString::number(s.Port)},
                                               {"ERPDB.USER", "vlkadm"},
                                               {"ERPDB.PASSWORD", s.VlkadmPassword},
                                               {"ERPDB.NAME", "newcrm"}};
  // Key and value go in through one arg call, which replaces both markers in a single pass, so a
  // "%2" inside a value stays as it is.
  for (const auto& [key, value] : rows)
    db.Exec(QStringLiteral("INSERT INTO global_cfg(SKey, SVal) VALUES (%1, %2)")
                .arg(db.Quote(key), db.Quote(value)));
}

TTestDbConnection::TTestDbConnection(const QString& database)
    : FHandle(Connect(database, CLIENT_MULTI_STATEMENTS)) {}

TTestDbConnection::~TTestDbConnection() { mysql_close(FHandle); }

void TTestDbConnection::Exec(const QString& sql) { RunAll(FHandle, sql.toUtf8()); }

// Takes one statement at a time: just the first result is fetched, and a second one left waiting
// would make the next query on this handle fail. A statement without a result set, such as an
// UPDATE, gives an empty list.
QList<QStringList> TTestDbConnection::Rows(const QString& sql) {
  QByteArray text = sql.toUtf8();
  if (mysql_real_query(FHandle, text.constData(), static_cast<unsigned long>(text.size())) != 0)
    Fail(QString::fromUtf8(mysql_error(FHandle)) + " in: " + sql);
  QList<QStringList> rows;
  MYSQL_RES* r = mysql_store_result(FHandle);
  if (!r) return rows;
  unsigned n = mysql_num_fields(r);
  while (MYSQL_ROW row = mysql_fetch_row(r)) {
    // The lengths belong to the row just fetched, so they are asked for again each time; they keep
    // values with zero bytes whole.
    unsigned long* lengths = mysql_fetch_lengths(r);
    QStringList values;
    for (unsigned i = 0; i < n; ++i)
      values << (row[i] ? QString::fromUtf8(row[i], qsizetype(lengths[i]))
                        : QStringLiteral("<NULL>"));
    rows << values;
  }
  mysql_free_result(r);
  return rows;
}

QString TTestDbConnection::Scalar(const QString& sql) {
  QList<QStringList> rows = Rows(sql);
  return rows.isEmpty() || rows[0].isEmpty() ? QString() : rows[0][0];
}

// Skips the UTF-8 decoding of Rows, which would damage binary data. No row, NULL and an empty
// value all come back as an empty array.
QByteArray TTestDbConnection::Bytes(const QString& sql) {
  QByteArray text = sql.toUtf8();
  if (mysql_real_query(FHandle, text.constData(), static_cast<unsigned long>(text.size())) != 0)
    Fail(QString::fromUtf8(mysql_error(FHandle)) + " in: " + sql);
  QByteArray value;
  if (MYSQL_RES* r = mysql_store_result(FHandle)) {
    if (MYSQL_ROW row = mysql_fetch_row(r))
      if (row[0]) value = QByteArray(row[0], qsizetype(mysql_fetch_lengths(r)[0]));
    mysql_free_result(r);
  }
  return value;
}

QString TTestDbConnection::Quote(const QString& text) {
  QByteArray raw = text.toUtf8();
  // Escaping can double every byte and adds a closing zero: "it's" has 4 bytes, gets a buffer of
  // 9, and n is 5.
  QByteArray out(raw.size() * 2 + 1, '\0');
  unsigned long n = mysql_real_escape_string(FHandle, out.data(), raw.constData(),
                                             static_cast<unsigned long>(raw.size()));
  return "'" + QString::fromUtf8(out.constData(), qsizetype(n)) + "'";
}

void StoreBuildRows(TTestDbConnection& db, const QByteArray& archive, const QString& version,
                    const QString& targetOs) {
  const QString key = QStringLiteral("app_name=%1 and target_OS=%2")
                          .arg(db.Quote(ApplicationName), db.Quote(targetOs));
  db.Exec("delete from desktop_app_files where " + key);
  // Part numbers count from 0 and the last part holds the rest: 150000 bytes become parts 0 and 1
  // of 65535 bytes and part 2 of 18930. An empty archive inserts nothing, so only the delete takes
  // effect. Hex keeps the binary data clear of quoting and text encoding.
  for (int part = 0; part * 65535 < archive.size(); ++part)
    db.Exec(QStringLiteral("insert into desktop_app_files(app_name, target_OS, app_ver, part_no, "
                           "file_data) values(%1, %2, %3, %4, UNHEX('%5'))")
                .arg(db.Quote(ApplicationName), db.Quote(targetOs), db.Quote(version))
                .arg(part)
                .arg(QString::fromLatin1(archive.mid(part * 65535, 65535).toHex())));
}

// Reloading for each suite also undoes changes to the table structure, which the row deletes in
// SetUp would leave in place.
void TDbTest::SetUpTestSuite() {
  UseTestSiteSettings();
  LoadTestSchema();
}

void TDbTest::SetUp() { ClearTestTables(); }
