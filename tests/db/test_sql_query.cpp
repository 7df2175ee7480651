// Statements, parameters and result reading against the real server.
#include "db/database_error.h"
#include "db/sql_connection.h"
#include "db/sql_transaction.h"
#include "db/transaction_query.h"
#include "services/errors.h"
#include "tests/db/db_test_helpers.h"
#include "tests/support/server_faults.h"
#include "tests/support/test_db.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

// Fixture that opens a connection to the test server before each test, with batch statements on
// and an event recorder attached. Members are destroyed in reverse order, so Db goes before the
// transaction and the recorder it points to; keep that order when adding members.
class TSqlQueryTest : public TDbTest {
 protected:
  void SetUp() override {
    TDbTest::SetUp();
    PointAtTestServer(Db);
    Db.Name = "AppDB";
    Db.BatchStatements = true;  // as the program's AppDB
    DefTran.SetConnection(&Db);
    // The link is made in both directions: the transaction knows its connection, and the
    // connection knows its default transaction.
    Db.SetTransaction(&DefTran);
    // Attached before the open, so a test that compares events has to clear the recorder first.
    Events.Attach(Db);
    Db.Open();
  }

  TEventRecorder Events;  // outlives the connection that reports to it
  TSqlTransaction DefTran;
  TSqlConnection Db;
  // A second session: a row read through it has reached the server and is visible outside the
  // connection under test.
  TTestDbConnection Observer;
};

struct TValueCase {
  const char* Name;
  QString Value;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the bytes of the struct.
void PrintTo(const TValueCase& c, std::ostream* os) { *os << c.Name; }

class TParameterValueTest : public TSqlQueryTest,
                            public ::testing::WithParamInterface<TValueCase> {};

// Writes the value through a parameter, reads it back by a plain select on the other session, then
// sends it again as a parameter to be echoed and compared.
TEST_P(TParameterValueTest, ReachesTheServerUnchanged) {
  const QString value = GetParam().Value;
  {
    auto q = NewQuery(Db);
    q->SetSQL("insert into global_cfg(SKey, SVal) values('value', :V)");
    q->ParamByName("V").SetAsString(value);
    q->ExecSQL();
    EXPECT_EQ(q->RowsAffected(), 1);
  }
  EXPECT_EQ(Observer.Rows("select SVal from global_cfg where SKey='value'"),
            QList<QStringList>{{value}});
  // And back through a parameter in a condition and a select list.
  auto q = NewQuery(Db);
  // V stands here twice but is one parameter, so a single assignment fills both places, and the
  // lower-case name below finds it too. A count of 1 shows that the condition matched the stored
  // text.
  q->SetSQL("select :V as echoed, count(*) as n from global_cfg where SVal=:V");
  q->ParamByName("v").SetAsString(value);
  q->Open();
  EXPECT_EQ(q->FieldByName("echoed").AsString(), value);
  EXPECT_EQ(q->FieldByName("n").AsInteger(), 1);
}

// Texts that could end a literal early or be taken for a parameter. In backslash_before_quote the
// value is \' or 1=1 -- : escaping only the quote would give \\', which the server reads as a
// backslash followed by the end of the literal. The NUL case is joined from pieces because a
// QString made from a C string stops at the first NUL.
const TValueCase GValues[] = {
    {"single_quotes", "it's 'quoted'"},
    {"double_quotes", "say \"hi\""},
    {"backslashes", "C:\\temp\\new\\"},
    {"backslash_before_quote", "\\' or 1=1 -- "},
    {"colon_and_name", "a:b :V ::x"},
    {"chinese", "青禾 澜岳实业有限公司 包覆机"},
    {"all_at_once", "'\"\\:青禾;\r\n\t%_`"},
    {"nul_byte", QString("a") + QChar(0) + "b"},
    {"empty", ""},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, TParameterValueTest, ::testing::ValuesIn(GValues),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TSqlQueryTest, ColonInsideLiteralsIsNoParameter) {
  Observer.Exec("insert into global_cfg(SKey, SVal) values('k', 'v')");
  auto q = NewQuery(Db);
  q->SetSQL("select ':X' as a, \"b:Y\" as b, `SKey` from global_cfg where SKey=:K");
  // Only :K counts, as the other colons stand inside quotes. For an unknown name FindParam returns
  // null while ParamByName throws.
  EXPECT_EQ(q->ParamCount(), 1);
  EXPECT_EQ(q->FindParam("X"), nullptr);
  EXPECT_THROW(q->ParamByName("Y"), EDatabaseError);
  q->ParamByName("K").SetAsString("k");
  q->Open();
  ASSERT_FALSE(q->IsEmpty());
  EXPECT_EQ(q->FieldByName("a").AsString(), ":X");
  EXPECT_EQ(q->FieldByName("b").AsString(), "b:Y");
  EXPECT_EQ(q->FieldByName("skey").AsString(), "k");
}

TEST_F(TSqlQueryTest, IntegerAndNullParameters) {
  auto q = NewQuery(Db);
  q->SetSQL("insert into global_cfg(SKey, SVal) values(:K, :V)");
  q->ParamByName("K").SetAsString("int");
  // The value lies outside the 32-bit range, so this shows that SetAsInteger carries 64 bits.
  q->ParamByName("V").SetAsInteger(-5000000000LL);
  q->ExecSQL();
  q->ParamByName("K").SetAsString("null");
  q->ParamByName("V").Clear();
  q->ExecSQL();
  EXPECT_EQ(Observer.Scalar("select SVal from global_cfg where SKey='int'"), "-5000000000");
  // The observer writes SQL NULL as <NULL>, which tells it apart from an empty string.
  EXPECT_EQ(Observer.Scalar("select SVal from global_cfg where SKey='null'"), "<NULL>");

  q->SetSQL("select SVal from global_cfg where SKey=:K");  // keeps K's value "null"
  q->Open();
  // NULL reads as an empty text and as 0 without an error, so a caller who must tell them apart
  // has to ask IsNull.
  EXPECT_TRUE(q->Fields(0).IsNull());
  EXPECT_EQ(q->Fields(0).AsString(), "");
  EXPECT_EQ(q->Fields(0).AsInteger(), 0);
}

TEST_F(TSqlQueryTest, FieldsByPositionAndNameWithTheirTypes) {
  auto q = NewQuery(Db);
  q->SetSQL(
      "select 5000000000 as big, 42 as small, '17' as text_num, 'abc' as word, "
      "2.5 as frac, NULL as nothing");
  q->Open();
  ASSERT_EQ(q->FieldCount(), 6);
  EXPECT_EQ(q->Fields(0).FieldName(), "big");
  EXPECT_EQ(q->Fields(0).AsLargeInt(), 5000000000LL);
  // 5000000000 exceeds the 32-bit maximum of 2147483647, and the narrow read throws rather than
  // returning a truncated number.
  EXPECT_THROW(q->Fields(0).AsInteger(), EConvertError);
  EXPECT_EQ(q->FieldByName("SMALL").AsInteger(), 42);
  EXPECT_EQ(q->FieldByName("text_num").AsInteger(), 17);
  EXPECT_THROW(q->FieldByName("word").AsInteger(), EConvertError);
  // 2.5 becomes 3: the fraction is rounded with the half going up, where truncation or rounding to
  // even would give 2.
  EXPECT_EQ(q->FieldByName("frac").AsInteger(), 3);
  EXPECT_TRUE(q->FieldByName("nothing").IsNull());
  EXPECT_THROW(q->FieldByName("missing"), EDatabaseError);
  EXPECT_EQ(q->FindField("missing"), nullptr);
  // Six fields have the positions 0 to 5, so 6 is the first one out of range.
  EXPECT_THROW(q->Fields(6), EDatabaseError);
}

TEST_F(TSqlQueryTest, RowsAreReadInOrderUntilEof) {
  Observer.Exec("insert into global_cfg(SKey, SVal) values('r1', 'a'), ('r2', 'b'), ('r3', 'c')");
  auto q = NewQuery(Db);
  q->SetSQL("select SKey, SVal from global_cfg order by id");
  q->Open();
  EXPECT_FALSE(q->IsEmpty());
  QStringList read;
  while (!q->Eof()) {
    read << q->FieldByName("SKey").AsString() + "=" + q->FieldByName("SVal").AsString();
    q->Next();
  }
  EXPECT_EQ(read, QStringList({"r1=a", "r2=b", "r3=c"}));
  q->Next();  // past the end stays at the end
  EXPECT_TRUE(q->Eof());
}

TEST_F(TSqlQueryTest, EmptyResult) {
  auto q = NewQuery(Db);
  q->SetSQL("select SKey from global_cfg");
  q->Open();
  EXPECT_TRUE(q->Active());
  EXPECT_TRUE(q->IsEmpty());
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->FieldCount(), 1);
  // With no current row the column still exists, and its field reads as null instead of throwing.
  EXPECT_TRUE(q->Fields(0).IsNull());
}

TEST_F(TSqlQueryTest, CloseAndForgetFieldsBeforeASecondStatement) {
  auto q = NewQuery(Db);
  q->SetSQL("select 1 as a, 2 as b");
  q->Open();
  EXPECT_EQ(q->FieldCount(), 2);
  // Drops the column descriptions along with the result, so the count falls to 0 and the same
  // query object can take a statement with other columns.
  q->CloseAndForgetFields();
  EXPECT_FALSE(q->Active());
  EXPECT_EQ(q->FieldCount(), 0);
  q->SetSQL("select 3 as c");
  q->Open();
  EXPECT_EQ(q->FieldCount(), 1);
  EXPECT_EQ(q->FieldByName("c").AsInteger(), 3);
}

TEST_F(TSqlQueryTest, RawBytesAreWrittenIntoAStream) {
  // The length is given because the first byte is NUL, which would otherwise end the array at
  // once.
  const QByteArray bytes("\x00\x01\xff'\\\"\r\n", 8);
  auto q = NewQuery(Db);
  q->SetSQL(
      "insert into desktop_app_files(app_name, target_OS, app_ver, part_no, file_data) "
      "values('青禾', 'LINUX64', 'v', :PART_NO, UNHEX(:FILE_DATA))");
  q->ParamByName("PART_NO").SetAsInteger(0);
  q->ParamByName("FILE_DATA").SetAsString(QString::fromLatin1(bytes.toHex().toUpper()));
  q->ExecSQL();
  // Set before the new SQL text: the value carries over because PART_NO occurs in both statements.
  q->ParamByName("PART_NO").SetAsInteger(1);
  q->SetSQL(
      "insert into desktop_app_files(app_name, target_OS, app_ver, part_no, file_data) "
      "values('青禾', 'LINUX64', 'v', :PART_NO, :RAW)");
  q->ParamByName("RAW").SetAsBytes(bytes);
  q->ExecSQL();

  // The order puts the part sent as hex text first and the one sent as raw bytes second; both must
  // read back as the same 8 bytes.
  q->SetSQL("select file_data from desktop_app_files order by part_no");
  q->Open();
  for (int part = 0; part < 2; ++part) {
    ASSERT_FALSE(q->Eof());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    q->FieldByName("file_data").SaveToStream(buffer);
    EXPECT_EQ(buffer.data(), bytes) << "part " << part;
    EXPECT_EQ(q->Fields(0).AsBytes(), bytes);
    q->Next();
  }
  EXPECT_TRUE(q->Eof());
}

TEST_F(TSqlQueryTest, ForwardOnlyQueryStreamsRowByRow) {
  const int rows = 200000;
  // The query gets a transaction from outside instead of using its own, so the commit after the
  // loop is left to the test.
  auto tr = NewTransaction(Db);
  auto q = NewQuery(Db, tr.get());
  q->SetReadOnly(true);
  q->SetUniDirectional(true);
  // seq_1_to_N is a table of MariaDB's sequence engine, which generates its rows, so nothing has
  // to be inserted. The padding brings the result to about 20 MB.
  q->SetSQL(QString("select seq, repeat('x', 100) as pad from seq_1_to_%1").arg(rows));
  q->Open();
  EXPECT_FALSE(q->IsEmpty());
  // The reading mode cannot be changed while the result is open.
  EXPECT_THROW(q->SetUniDirectional(false), EDatabaseError);
  int64_t count = 0, sum = 0;
  bool refusedWhileStreaming = false;
  while (!q->Eof()) {
    ++count;
    sum += q->Fields(0).AsLargeInt();
    if (count == 10) {
      // The rows are still coming from the server: the connection takes no
      // other statement, which a fully read (buffered) result would allow.
      try {
        Db.ExecuteDirect("SELECT 1");
      } catch (const EDatabaseError&) {
        refusedWhileStreaming = true;
      }
    }
    q->Next();
  }
  EXPECT_TRUE(refusedWhileStreaming);
  EXPECT_EQ(count, rows);
  // For 200000 rows the sum is 20000100000; with the count it reveals skipped or repeated rows.
  // The cast widens before the multiplication, which would overflow an int.
  EXPECT_EQ(sum, int64_t(rows) * (rows + 1) / 2);
  EXPECT_EQ(q->Fields(0).AsLargeInt(), rows);  // the last row stays readable
  // Once read to the end the connection is free again: the caller commits.
  tr->Commit();
  Db.ExecuteDirect("SELECT 1");
}

TEST_F(TSqlQueryTest, ClosingAForwardOnlyQueryEarlyFreesTheConnection) {
  auto q = NewQuery(Db);
  q->SetUniDirectional(true);
  q->SetSQL("select seq from seq_1_to_100000");
  q->Open();
  q->Next();
  q->Close();  // the remaining rows are read and dropped; the own transaction commits
  EXPECT_FALSE(q->QueryTransaction()->Active());
  Db.ExecuteDirect("SELECT 1");
}

TEST_F(TSqlQueryTest, BufferedResultAllowsOtherStatementsMeanwhile) {
  auto q = NewQuery(Db);
  q->SetSQL("select seq from seq_1_to_10");
  q->Open();
  // Would be refused if rows were still on their way from the server, as in the forward-only case;
  // here they have all been read.
  Db.ExecuteDirect("SELECT 1");
  int n = 0;
  for (; !q->Eof(); q->Next()) ++n;
  EXPECT_EQ(n, 10);
}

TEST_F(TSqlQueryTest, StatementWithoutResultSetOpensEmpty) {
  auto q = NewQuery(Db);
  // DO evaluates its expression and returns no result set, so the query is active with 0 columns,
  // unlike a select without rows, which keeps its columns.
  q->SetSQL("do 1");
  q->Open();
  EXPECT_TRUE(q->Active());
  EXPECT_TRUE(q->IsEmpty());
  EXPECT_EQ(q->FieldCount(), 0);
}

TEST_F(TSqlQueryTest, StatementErrorsCarryTheServersMessage) {
  auto q = NewQuery(Db);
  q->SetSQL("selec 1");
  try {
    q->Open();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.Message().contains("SQL syntax")) << e.Message().toStdString();
  }
  // A failed open leaves the query inactive, not half open.
  EXPECT_FALSE(q->Active());
}

TEST_F(TSqlQueryTest, EventsOfAStatement) {
  Events.Clear();
  auto q = NewQuery(Db);
  q->SetSQL("select :A as a");
  // The quote makes the escaping visible: the Execute event keeps :A, ParamValue shows x'y as
  // given, and ActualSQL shows the literal as 'x\'y'.
  q->ParamByName("A").SetAsString("x'y");
  q->Open();
  auto events = Events.Events();
  using K = TDBEventType;
  // The own transaction's COMMIT goes with the statement, whose result is
  // read whole: its event comes before the rows are taken.
  std::vector<std::pair<K, QString>> expected = {
      {K::Execute, "START TRANSACTION"}, {K::Execute, "select :A as a"},
      {K::ParamValue, "A=x'y"},          {K::ActualSQL, "select 'x\\'y' as a"},
      {K::Commit, q->QueryTransaction()->Name}, {K::Fetch, "select :A as a"},
  };
  EXPECT_EQ(events, expected);
}

TEST_F(TSqlQueryTest, ConnectFailureCarriesTheClientsMessage) {
  TClosedPort closed;
  TSqlConnection c;
  PointAtTestServer(c);
  c.Port = closed.Port();
  try {
    c.Open();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    // No server answered here, so the text comes from the client library and must survive into the
    // exception.
    EXPECT_TRUE(e.Message().contains("Can't connect")) << e.Message().toStdString();
  }
  EXPECT_FALSE(c.Connected());
}

TEST_F(TSqlQueryTest, ConnectionSettingsThatAreRefused) {
  struct TCase {
    const char* Name;
    std::function<void(TSqlConnection&)> Change;
  };
  const TCase cases[] = {
      {"unknown client option", [](TSqlConnection& c) { c.Params = {"MYSQL_OPT_NONSENSE=1"}; }},
      {"bad option value", [](TSqlConnection& c) { c.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=x"}; }},
      {"character set other than UTF-8", [](TSqlConnection& c) { c.CharSet = "latin1"; }},
      {"wrong password", [](TSqlConnection& c) { c.Password = "wrong"; }},
  };
  for (const TCase& tc : cases) {
    TSqlConnection c;
    PointAtTestServer(c);
    // Applied after the working settings, so each case spoils just one of them, on a connection of
    // its own.
    tc.Change(c);
    EXPECT_THROW(c.Open(), EDatabaseError) << tc.Name;
    EXPECT_FALSE(c.Connected()) << tc.Name;
  }
}

TEST_F(TSqlQueryTest, BeforeAndAfterConnectHandlers) {
  TSqlConnection c;
  QStringList calls;
  // The handler runs while the connection is still closed and before its settings are used, so it
  // can supply the address and password itself.
  c.BeforeConnect = [&](TSqlConnection& sender) {
    calls << "before:" + QString::number(sender.Connected());
    PointAtTestServer(sender);  // the handler supplies the settings
  };
  c.AfterConnect = [&](TSqlConnection& sender) {
    calls << "after:" + QString::number(sender.Connected());
  };
  c.Open();
  c.Open();  // already open: nothing runs
  EXPECT_EQ(calls, QStringList({"before:0", "after:1"}));

  TSqlConnection refused;
  // A handler that throws stops the connect: its exception reaches the caller of Open and the
  // connection stays closed.
  refused.BeforeConnect = [](TSqlConnection&) { throw EQingheError("不行"); };
  EXPECT_THROW(refused.Open(), EQingheError);
  EXPECT_FALSE(refused.Connected());
}

// The factory's servers run MySQL with its default sql_mode, which refuses
// much that MariaDB's lets through; the test server runs with it, so every
// statement the tests send passes those checks too.
TEST_F(TSqlQueryTest, TestServerRunsMySqlsStrictModes) {
  auto q = NewQuery(Db);
  q->SetSQL("select @@SESSION.sql_mode");
  q->Open();
  const QStringList modes = q->Fields(0).AsString().split(',');
  for (const char* mode : {"ONLY_FULL_GROUP_BY", "STRICT_TRANS_TABLES", "NO_ZERO_IN_DATE",
                           "NO_ZERO_DATE", "ERROR_FOR_DIVISION_BY_ZERO", "NO_ENGINE_SUBSTITUTION"})
    EXPECT_TRUE(modes.contains(QLatin1String(mode))) << mode;
  // These modes would change how the server reads a statement: double quotes would mark
  // identifiers, a backslash would no longer escape a quote, and || would join strings. The
  // escaping with backslashes and the double-quoted literals in these tests depend on their
  // absence.
  for (const char* mode : {"ANSI_QUOTES", "NO_BACKSLASH_ESCAPES", "PIPES_AS_CONCAT"})
    EXPECT_FALSE(modes.contains(QLatin1String(mode))) << mode;
}

}  // namespace
