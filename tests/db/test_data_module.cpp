// The data module: its connections, the ERP settings from global_cfg, the
// event log, the published version and the keep-alive with a walked clock.
#include "db/data_module.h"
#include "db/database_error.h"
#include "services/app_identity.h"
#include "services/app_version.h"
#include "services/errors.h"
#include "services/site_settings.h"
#include "tests/db/db_test_helpers.h"
#include "tests/support/test_db.h"
#include "tests/support/test_ui.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <variant>

namespace {

// Start of the walked clock, in seconds. The tests depend only on distances from it: at T0 + 60 a
// connection last used at T0 still counts as in use, at T0 + 61 as idle.
constexpr int64_t T0 = 1700000000;

// Observer works over a session of its own, so it sees only what the module has committed, and Log
// gathers the lines the module writes for its database events.
class TDataModuleTest : public TDataModuleFixture {
 protected:

  void AddCfg(const QString& key, const QString& value) {
    Observer.Exec(QString("insert into global_cfg(SKey, SVal) values(%1, %2)")
                      .arg(Observer.Quote(key), Observer.Quote(value)));
  }
  // The defaults describe the one row that counts for this program: its own platform and part 0.
  // Tests pass another platform or part to make rows that must be ignored.
  void Publish(const QString& version, const QString& targetOs = TargetOS, int part = 0) {
    Observer.Exec(
        QString("insert into desktop_app_files(app_name, target_OS, app_ver, part_no, "
                "file_data) values(%1, %2, %3, %4, 'x')")
            .arg(Observer.Quote(ApplicationName), Observer.Quote(targetOs), Observer.Quote(version))
            .arg(part));
  }
  // Both connections open, both last used at T0, the log emptied.
  void OpenBothAt(TTestClock& clock) {
    // The order matters: ErpDB reads its settings through AppDB while connecting, so the rows must
    // exist and AppDB must be open first. The clock is set before any statement because each
    // Execute event stamps LastExecuteTime from it.
    WriteErpSettings();
    clock.Set(T0);
    Dm->AppDB.Open();
    Dm->ErpDB.Open();
    Dm->AppDB.ExecuteDirect("SELECT 1");
    Dm->ErpDB.ExecuteDirect("SELECT 1");
    ASSERT_EQ(Dm->AppDB.LastExecuteTime.load(), T0);
    ASSERT_EQ(Dm->ErpDB.LastExecuteTime.load(), T0);
    Log.Clear();
  }
  // Log lines carry the DatabaseName, not the connection's Name, so callers pass "newcrm" or
  // "vlk_work" rather than "ErpDB" or "AppDB".
  int Executes(const QString& database) {
    return Log.CountContaining("DATABASE > " + database + ": [Execute]");
  }
};

TEST_F(TDataModuleTest, MembersAsCreated) {
  // A module of its own, so nothing done to the fixture's Dm can show up in these initial values.
  TfmDM dm;
  using K = TDBEventType;
  // The site file's connect timeout; read and write give up after the
  // site's timeout (10 s unless it names one).
  const QStringList params{
      QString("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(SiteSettings().ConnectTimeout),
      "MYSQL_OPT_READ_TIMEOUT=10", "MYSQL_OPT_WRITE_TIMEOUT=10"};
  EXPECT_EQ(dm.AppDB.Name, "AppDB");
  EXPECT_EQ(dm.AppDB.Port, 3306);
  EXPECT_EQ(dm.AppDB.DatabaseName, "vlk_work");
  EXPECT_EQ(dm.AppDB.UserName, "root");
  EXPECT_EQ(dm.AppDB.CharSet, "utf8");
  EXPECT_EQ(dm.AppDB.Params, params);
  EXPECT_EQ(dm.AppDB.LogEvents, TDBEventTypes({K::Execute, K::Fetch, K::Commit, K::RollBack,
                                               K::ParamValue, K::ActualSQL}));
  EXPECT_EQ(dm.AppDB.Transaction(), &dm.AppDBTran);
  EXPECT_EQ(dm.ErpDB.Name, "ErpDB");
  EXPECT_EQ(dm.ErpDB.Port, 3306);
  EXPECT_EQ(dm.ErpDB.DatabaseName, "newcrm");
  EXPECT_EQ(dm.ErpDB.UserName, "vlkadm");
  EXPECT_EQ(dm.ErpDB.CharSet, "utf8");
  EXPECT_EQ(dm.ErpDB.Params, params);
  EXPECT_EQ(dm.ErpDB.LogEvents,
            TDBEventTypes({K::Execute, K::Commit, K::RollBack, K::ParamValue, K::ActualSQL}));
  EXPECT_EQ(dm.ErpDB.Transaction(), &dm.ErpDBTran);
  EXPECT_FALSE(dm.AppDB.Connected());
  EXPECT_FALSE(dm.ErpDB.Connected());
  EXPECT_FALSE(dm.AppDBTran.Active());
  EXPECT_FALSE(dm.ErpDBTran.Active());
  EXPECT_EQ(dm.AppDB.LastExecuteTime.load(), 0);
  // A tick comes every 30 s, but only once EnableKeepAlive has started the timer. A connection
  // last used just as a tick fires is skipped at 30 s and 60 s and gets its statement at 90 s.
  EXPECT_EQ(dm.tmKeepConnection.interval(), 30000);
  EXPECT_FALSE(dm.tmKeepConnection.isActive());
  EXPECT_FALSE(dm.NewerVersionFound);
  EXPECT_EQ(dm.CurrentAppDB().Name, "AppDB");
  // The site file's short timeout replaces the 300 s of the program.
  EXPECT_EQ(SiteSettings().ConnectTimeout, 3);
}

TEST_F(TDataModuleTest, EventNamesByNumber) {
  // The lists compare position by position, so reordering the names fails here just as a changed
  // text does.
  EXPECT_EQ(QStringList(DbEventNames.begin(), DbEventNames.end()),
            QStringList({"Custom", "Prepare", "Execute", "Fetch", "Commit", "RollBack",
                         "ParamValue", "ActualSQL"}));
}

TEST_F(TDataModuleTest, EnsureClientLibraryTwiceDoesNothingMore) {
  Dm->EnsureClientLibrary();
  Dm->EnsureClientLibrary();
  Dm->AppDB.Open();
  EXPECT_TRUE(Dm->AppDB.Connected());
}

// One set of global_cfg rows and the settings expected from them. With ConvertError set, the test
// checks only the exception, so the expected fields stay empty.
struct TErpCase {
  const char* Name;
  std::vector<std::pair<QString, QString>> Rows;  // global_cfg in row order
  bool ConvertError = false;
  QString Host, User, Password, Database;
  int Port = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TErpCase; without it a failure would print the parameter as raw bytes.
void PrintTo(const TErpCase& c, std::ostream* os) { *os << c.Name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class TErpSettingsTest : public TDataModuleTest, public ::testing::WithParamInterface<TErpCase> {};

TEST_P(TErpSettingsTest, ReadFromGlobalCfg) {
  const TErpCase& c = GetParam();
  // Inserted in the order listed, which the cases with a repeated key depend on.
  for (const auto& [key, value] : c.Rows) AddCfg(key, value);
  Dm->AppDB.Open();
  if (c.ConvertError) {
    EXPECT_THROW(Dm->ErpDBBeforeConnect(Dm->ErpDB), EConvertError);
  } else {
    Dm->ErpDBBeforeConnect(Dm->ErpDB);
    EXPECT_EQ(Dm->ErpDB.HostName, c.Host);
    EXPECT_EQ(Dm->ErpDB.Port, c.Port);
    EXPECT_EQ(Dm->ErpDB.UserName, c.User);
    EXPECT_EQ(Dm->ErpDB.Password, c.Password);
    EXPECT_EQ(Dm->ErpDB.DatabaseName, c.Database);
  }
  // The reading query committed its own transaction; nothing is left open.
  EXPECT_FALSE(Dm->AppDBTran.Active());
  // Checked for the failing cases too: a port that does not convert must not leave the reading
  // query uncommitted.
  EXPECT_EQ(Log.CountContaining("[Commit]"), 1);
  EXPECT_EQ(Log.CountContaining("[Execute] select SKey, SVal from global_cfg where sKey like "
                                "\"ERPDB.%\""),
            1);
}

// Rows apply in order and a later one replaces an earlier one; an empty value takes the setting
// away. So ERPDB.PORT "3306" followed by "" ends with no port and fails like missing_port. Only
// the port is required: a missing server, user, password or name just becomes an empty string.
const TErpCase GErpCases[] = {
    {"all_five",
     {{"ERPDB.SERVER", "10.1.2.3"},
      {"ERPDB.PORT", "3307"},
      {"ERPDB.USER", "erp"},
      {"ERPDB.PASSWORD", "secret"},
      {"ERPDB.NAME", "crm"},
      {"OTHER.KEY", "ignored"}},
     false,
     "10.1.2.3",
     "erp",
     "secret",
     "crm",
     3307},
    {"missing_port", {{"ERPDB.SERVER", "h"}, {"ERPDB.NAME", "crm"}}, true, "", "", "", "", 0},
    {"non_numeric_port", {{"ERPDB.SERVER", "h"}, {"ERPDB.PORT", "33o6"}}, true, "", "", "", "", 0},
    {"later_server_row_wins",
     {{"ERPDB.SERVER", "first"}, {"ERPDB.PORT", "1"}, {"ERPDB.SERVER", "second"}},
     false,
     "second",
     "",
     "",
     "",
     1},
    {"empty_value_removes",
     {{"ERPDB.PORT", "2"}, {"ERPDB.USER", "u"}, {"ERPDB.USER", ""}, {"ERPDB.NAME", "n"}},
     false,
     "",
     "",
     "",
     "n",
     2},
    {"empty_port_removes_it",
     {{"ERPDB.PORT", "3306"}, {"ERPDB.PORT", ""}},
     true,
     "",
     "",
     "",
     "",
     0},
    {"names_without_letter_case",
     {{"erpdb.port", "4"}, {"ERPDB.Server", "h"}},
     false,
     "h",
     "",
     "",
     "",
     4},
};

// Name becomes the last part of the test's name, as in ReadFromGlobalCfg/all_five, so it must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TErpSettingsTest, ::testing::ValuesIn(GErpCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TDataModuleTest, ErpConnectNeedsAppDBAndSendsNothingWithout) {
  // With the settings in place, the unopened AppDB is the only reason left for the connect to
  // fail.
  WriteErpSettings();
  try {
    Dm->ErpDB.Open();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "主数据库必须先连接");
  }
  EXPECT_FALSE(Dm->ErpDB.Connected());
  // Opening ErpDB does not open AppDB on the caller's behalf.
  EXPECT_FALSE(Dm->AppDB.Connected());
  EXPECT_TRUE(Log.Texts().isEmpty());
}

TEST_F(TDataModuleTest, ErpConnectsWithTheLoadedSettingsAndLogsUnderItsDatabaseName) {
  WriteErpSettings();
  // Differs from the "newcrm" a new module starts with, so the log prefix below can only come from
  // the loaded setting. It must be changed before ErpDB opens, since that is when the rows are
  // read.
  Observer.Exec("update global_cfg set SVal='vlk_wh_info' where SKey='ERPDB.NAME'");
  Dm->AppDB.Open();
  Dm->ErpDB.Open();
  EXPECT_TRUE(Dm->ErpDB.Connected());
  Log.Clear();
  Dm->ErpDB.ExecuteDirect("SELECT 1");
  EXPECT_TRUE(Log.Texts().contains("DATABASE > vlk_wh_info: [Execute] SELECT 1"))
      << Log.Texts().join('\n').toStdString();
  // ExecuteDirect starts the default transaction and leaves it active; the keep-alive and release
  // tests build on this.
  EXPECT_TRUE(Dm->ErpDBTran.Active());
}

TEST_F(TDataModuleTest, DBLogSetsLastExecuteTimeOnExecuteOnly) {
  TTestClock clock(T0);
  // Called by hand with no connection open: the stamp depends on the event and the clock alone.
  Dm->DBLog(Dm->AppDB, TDBEventType::Commit, "x");
  EXPECT_EQ(Dm->AppDB.LastExecuteTime.load(), 0);
  Dm->DBLog(Dm->AppDB, TDBEventType::Execute, "SELECT 2");
  EXPECT_EQ(Dm->AppDB.LastExecuteTime.load(), T0);
  EXPECT_EQ(Log.Texts(), QStringList({"DATABASE > vlk_work: [Commit] x",
                                      "DATABASE > vlk_work: [Execute] SELECT 2"}));
}

TEST_F(TDataModuleTest, PublishedVersionOfThisProgramAndPlatform) {
  ASSERT_TRUE(TargetOS == "LINUX64" || TargetOS == "WIN32") << TargetOS.toStdString();
  const QString otherOS = TargetOS == "WIN32" ? "LINUX64" : "WIN32";
  EXPECT_EQ(Dm->GetPublishedVersion(), "");
  // Later than the version expected below, so ignoring the platform would show at once. The next
  // row has the right platform but part 1, which must not count either.
  Publish("2030-01-01 00:00:00", otherOS);
  Publish("2021-05-05 05:05:05", TargetOS, 1);
  EXPECT_EQ(Dm->GetPublishedVersion(), "");
  Publish("2021-05-05 05:05:05");
  EXPECT_EQ(Dm->GetPublishedVersion(), "2021-05-05 05:05:05");
}

TEST_F(TDataModuleTest, KeepAliveLeavesAConnectionIdleFor60Seconds) {
  TTestClock clock(T0);
  OpenBothAt(clock);
  clock.Set(T0 + 60);
  Dm->tmKeepConnectionTimer();
  EXPECT_TRUE(Log.Texts().isEmpty()) << Log.Texts().join('\n').toStdString();
}

TEST_F(TDataModuleTest, KeepAliveAfter61SecondsProbesAppDBAndPingsErpDB) {
  TTestClock clock(T0);
  OpenBothAt(clock);
  clock.Set(T0 + 61);
  Dm->tmKeepConnectionTimer();
  // For AppDB the version query doubles as the keep-alive, so no SELECT 1 goes to it as well.
  // ErpDB gets the plain SELECT 1.
  EXPECT_EQ(Log.CountContaining("DATABASE > vlk_work: [Execute] select app_ver from "
                                "desktop_app_files where app_name=:APP_NAME and "
                                "target_OS=:TARGET_OS and part_no=0"),
            1);
  EXPECT_EQ(Log.CountContaining("DATABASE > vlk_work: [Execute] SELECT 1"), 0);
  EXPECT_EQ(Log.CountContaining("DATABASE > newcrm: [Execute] SELECT 1"), 1);
  EXPECT_EQ(Dm->AppDB.LastExecuteTime.load(), T0 + 61);
  EXPECT_EQ(Dm->ErpDB.LastExecuteTime.load(), T0 + 61);
  EXPECT_FALSE(Dm->NewerVersionFound);

  // Just used: the next tick sends nothing.
  Log.Clear();
  // Now T0 + 91, only 30 s after the statements of the last tick, which stamped both connections
  // at T0 + 61.
  clock.Advance(30);
  Dm->tmKeepConnectionTimer();
  EXPECT_TRUE(Log.Texts().isEmpty());
}

// Published tells two cases apart: nullopt inserts no row at all, while an empty QString inserts a
// row whose version is empty.
struct TProbeCase {
  const char* Name;
  std::optional<QString> Published;
  bool Newer;
};

void PrintTo(const TProbeCase& c, std::ostream* os) { *os << c.Name; }

class TKeepAliveProbeTest : public TDataModuleTest,
                            public ::testing::WithParamInterface<TProbeCase> {};

TEST_P(TKeepAliveProbeTest, SetsNewerVersionFound) {
  const TProbeCase& c = GetParam();
  if (c.Published) Publish(*c.Published);
  TTestClock clock(T0);
  OpenBothAt(clock);
  clock.Set(T0 + 100);
  Dm->tmKeepConnectionTimer();
  EXPECT_EQ(Dm->NewerVersionFound, c.Newer);
}

// same_as_this_build is the boundary: an equal version is not newer. The older and newer dates lie
// far enough out to hold for whichever build runs the tests.
const TProbeCase GProbeCases[] = {
    {"nothing_published", std::nullopt, false},
    {"empty_version", QString(), false},
    {"older", QString("2019-12-31 23:59:59"), false},
    {"same_as_this_build", QString(APP_VERSION), false},
    {"newer", QString("2099-01-01 00:00:00"), true},
};

INSTANTIATE_TEST_SUITE_P(Cases, TKeepAliveProbeTest, ::testing::ValuesIn(GProbeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TDataModuleTest, KeepAliveOnceANewerBuildIsKnownSendsSelect1) {
  TTestClock clock(T0);
  OpenBothAt(clock);
  // Set by hand in place of an earlier probe's finding. Once it is true there is nothing more to
  // learn from the version query, so AppDB gets SELECT 1 too.
  Dm->NewerVersionFound = true;
  // Ends the transaction that OpenBothAt left active, so the last check speaks only of what the
  // tick itself leaves behind.
  Dm->AppDBTran.Commit();
  clock.Set(T0 + 61);
  Dm->tmKeepConnectionTimer();
  EXPECT_EQ(Log.CountContaining("DATABASE > vlk_work: [Execute] SELECT 1"), 1);
  EXPECT_EQ(Log.CountContaining("select app_ver"), 0);
  // The keep-alive leaves no transaction open: an idle one would hold its
  // locks and snapshot until the next statement.
  EXPECT_FALSE(Dm->AppDBTran.Active());
}

TEST_F(TDataModuleTest, KeepAliveLeavesClosedConnectionsAlone) {
  TTestClock clock(T0);
  OpenBothAt(clock);
  Dm->ErpDB.Close();
  // Far beyond the idle limit, so only being closed can explain the silence towards ErpDB, while
  // AppDB is still served.
  clock.Set(T0 + 1000);
  Dm->tmKeepConnectionTimer();
  EXPECT_EQ(Executes("newcrm"), 0);
  EXPECT_GT(Executes("vlk_work"), 0);

  Dm->AppDB.Close();
  Log.Clear();
  clock.Advance(1000);
  EXPECT_NO_THROW(Dm->tmKeepConnectionTimer());
  EXPECT_TRUE(Log.Texts().isEmpty());
  // A connection that was closed stays closed; only a lost one is reconnected by the tick.
  EXPECT_FALSE(Dm->AppDB.Connected());
}

TEST_F(TDataModuleTest, KeepAliveUsesSignedSixtyFourBitArithmetic) {
  // A last-execute time ahead of the clock (the clock was set back) is not
  // idle; a time far behind, beyond 32 bits of difference, is.
  TTestClock clock(T0);
  OpenBothAt(clock);
  // The idle time is T0 - (T0 + 500) = -500 s. Unsigned arithmetic would turn that into a huge
  // value and send a statement.
  Dm->AppDB.LastExecuteTime = int32_t(T0 + 500);
  // The idle time is 1700000000 + 2147483648 = 3847483648 s. In 32 bits it would wrap to
  // -447483648 and the connection would seem in use.
  Dm->ErpDB.LastExecuteTime = std::numeric_limits<int32_t>::min();
  Dm->tmKeepConnectionTimer();
  EXPECT_EQ(Executes("vlk_work"), 0);
  EXPECT_EQ(Executes("newcrm"), 1);
}

TEST_F(TDataModuleTest, TheTimerRunsTheKeepAlive) {
  TTestClock clock(T0);
  OpenBothAt(clock);
  clock.Set(T0 + 61);
  // Changing the interval of a running QTimer restarts it with the new one, so the first tick
  // comes after 1 ms. The clock is already past the limit, so that tick has something to send.
  Dm->EnableKeepAlive();
  Dm->tmKeepConnection.setInterval(1);  // instead of waiting 30 s
  EXPECT_TRUE(ProcessEventsUntil([&] { return Executes("newcrm") > 0; }));
}

TEST_F(TDataModuleTest, QueriesOfTheMainThreadUseTheSharedConnections) {
  WriteErpSettings();
  Dm->AppDB.Open();
  Dm->ErpDB.Open();
  EXPECT_EQ(&Dm->CurrentAppDB(), &Dm->AppDB);
  EXPECT_EQ(&Dm->CurrentErpDB(), &Dm->ErpDB);
  auto app = Dm->NewAppQuery();
  auto erp = Dm->NewErpQuery();
  EXPECT_EQ(app->Database(), &Dm->AppDB);
  EXPECT_EQ(erp->Database(), &Dm->ErpDB);
  // Made without a transaction, the query brings its own; given one, as at the end of this test,
  // it uses that.
  EXPECT_TRUE(erp->OwnsTransaction());
  auto tr = NewTransaction(Dm->AppDB);
  EXPECT_EQ(Dm->NewAppQuery(tr.get())->QueryTransaction(), tr.get());
}

TEST_F(TDataModuleTest, ReleasingTheModuleCommitsActiveDefaultTransactions) {
  Dm->AppDB.Open();
  // Runs in the default transaction, still uncommitted, which is why Observer counts 0 until the
  // module is released.
  Dm->AppDB.ExecuteDirect("insert into global_cfg(SKey, SVal) values('left_open', 'v')");
  EXPECT_EQ(Observer.Count("select count(*) from global_cfg where SKey='left_open'"), 0);
  Dm.reset();
  // Cleared along with Dm, so the global pointer cannot be left naming a destroyed module.
  fmDM = nullptr;
  EXPECT_EQ(Observer.Count("select count(*) from global_cfg where SKey='left_open'"), 1);
}

}  // namespace
