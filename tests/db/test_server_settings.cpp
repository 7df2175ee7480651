// Server settings that change what a statement means. A server started with
// --character-set-server=gbk --skip-character-set-client-handshake ignores
// the character set the client asks for; a quote the client escapes for
// UTF-8 can then end the literal, and with multi-statements on, what follows
// runs as a statement of its own. Such a server is refused at connect,
// before any statement of ours; a connection that needs no batching cannot
// run a second statement anyway.
#include "db/database_error.h"
#include "db/sql_connection.h"
#include "db/sql_transaction.h"
#include "db/transaction_query.h"
#include "services/site_settings.h"
#include "tests/support/test_paths.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <mysql.h>

#include <stdexcept>

namespace {

// "丿" is E4 B8 BF in UTF-8. The client escapes the quote after it as \',
// and gbk reads BF 5C as one character: the backslash is gone, the quote
// ends the literal and the rest is a statement of its own.
const QString kPayload = QStringLiteral("丿'; drop table canary; -- ");

// A private server of this test's own, with the factory's settings in
// `options`, stopped at the end.
class TOwnServer {
 public:
  TOwnServer(const QString& dir, const QString& options) : FDir(dir) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QINGHE_TESTDB_SERVER_OPTIONS", options);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QINGHE_SOURCE_DIR "/scripts/testdb.sh"), {"start", dir});
    if (!p.waitForFinished(180000) || p.exitCode() != 0)
      throw std::runtime_error("the server with the options could not be started");
    QFile port(dir + "/port");
    if (!port.open(QIODevice::ReadOnly)) throw std::runtime_error("no port");
    Port = quint16(port.readAll().trimmed().toUInt());
    Password = TSiteSettings::LoadFile(dir + "/site.ini").ServerPassword;
  }
  ~TOwnServer() {
    QProcess::execute(QStringLiteral(QINGHE_SOURCE_DIR "/scripts/testdb.sh"), {"stop", FDir});
  }

  // Runs sql as root through the server's socket, in utf8mb4 as the
  // administrator would; returns the output.
  QString Admin(const QString& sql) const {
    QProcess p;
    p.start("mariadb", {"--defaults-file=" + FDir + "/client.cnf", "--batch", "--skip-column-names",
                        "-e", sql});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  quint16 Port = 0;
  QString Password;

 private:
  QString FDir;
};

void PointAt(TSqlConnection& c, quint16 port, const QString& password) {
  c.Name = QStringLiteral("ErpDB");
  c.HostName = QStringLiteral("127.0.0.1");
  c.Port = port;
  c.UserName = QStringLiteral("root");
  c.Password = password;
  c.DatabaseName = QStringLiteral("attack");
  c.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=10", "MYSQL_OPT_READ_TIMEOUT=10",
              "MYSQL_OPT_WRITE_TIMEOUT=10"};
}

TEST(TServerCharSet, AServerThatIgnoresTheClientsCharSetIsRefusedAndNothingRuns) {
  const struct {
    const char* Name;
    QString Options;
    bool Refused;
  } servers[] = {
      {"utf8mb4", QString(), false},
      {"gbk_forced",
       "--character-set-server=gbk --collation-server=gbk_chinese_ci "
       "--skip-character-set-client-handshake",
       true},
  };
  for (const auto& s : servers) {
    SCOPED_TRACE(s.Name);
    TOwnServer server(TestTempDir() + "/charset-" + s.Name, s.Options);
    server.Admin(
        "create database attack; create table attack.canary (n int); "
        "create table attack.cards (batch_num varchar(50)); "
        "insert into attack.cards values ('K1234')");
    // The application and ERP connections batch their statements; the
    // directory's does not.
    for (const bool batched : {true, false}) {
      SCOPED_TRACE(batched ? "batched" : "single statements");
      TSqlConnection db;
      PointAt(db, server.Port, server.Password);
      db.BatchStatements = batched;
      try {
        auto q = NewQuery(db);
        q->SetSQL(QStringLiteral("select count(*) from cards where batch_num = :batch"));
        q->ParamByName(QStringLiteral("batch")).SetAsString(kPayload);
        q->Open();
        EXPECT_FALSE(s.Refused) << "connected to a server that does not speak UTF-8";
        EXPECT_EQ(q->Fields(0).AsInteger(), 0);
      } catch (const EDatabaseError& e) {
        EXPECT_TRUE(s.Refused) << e.Message().toStdString();
        EXPECT_EQ(e.Failure(), TDbFailure::WrongCharSet) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("character_set_client=gbk")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("skip-character-set-client-handshake"))
            << e.Message().toStdString();
        EXPECT_FALSE(e.MayHeal()) << "a server setting to put right";
      }
      EXPECT_EQ(db.Connected(), !s.Refused);
      EXPECT_EQ(server.Admin("select count(*) from information_schema.tables where "
                             "table_schema = 'attack' and table_name = 'canary'"),
                "1")
          << "the payload dropped the table";
    }
  }
}

// Without batching a connection runs one statement per request: whatever
// reaches a statement's text, a second one is refused by the server.
TEST(TServerCharSet, AConnectionThatDoesNotBatchRunsOneStatementPerRequest) {
  TOwnServer server(TestTempDir() + "/charset-single", QString());
  server.Admin("create database attack; create table attack.canary (n int)");
  TSqlConnection db;
  TSqlTransaction tran(&db);
  db.SetTransaction(&tran);
  PointAt(db, server.Port, server.Password);
  ASSERT_FALSE(db.BatchStatements) << "off unless a connection asks for it";
  EXPECT_THROW(db.ExecuteDirect(QStringLiteral("select 1; drop table canary"), true),
               EDatabaseError);
  // Transactions still work a statement at a time.
  auto q = NewQuery(db);
  q->SetSQL(QStringLiteral("insert into canary values (7)"));
  q->ExecSQL();
  q.reset();
  EXPECT_EQ(server.Admin("select count(*) from attack.canary"), "1");
}

}  // namespace
