// Finding the site's server: the detector window, the choice among the
// directory's entries, the resolver, and detection on loopback against the
// test server (which plays the directory; this computer is 127.0.0.1 to it).
#include "db/client_wait.h"
#include "db/database_error.h"
#include "db/nwk_detector.h"
#include "services/errors.h"
#include "services/site_settings.h"
#include "tests/support/test_db.h"
#include "tests/support/test_names.h"
#include "tests/support/test_paths.h"

#include <QEvent>
#include <QFile>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <unicode/uregex.h>

#include <netinet/in.h>
#include <regex.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Addresses as wh_conn may list them, and whether they are dotted IPv4
// addresses in the sense of srv_addr_is_ip.
std::vector<std::pair<QString, int>> DottedAddressCases() {
  return {
      {"192.0.2.255", 1},     {"256.1.1.1", 0},        {"192.0.2", 0},
      {"01.2.3.4", 0},        {"localhost", 0},        {"0.0.0.0", 1},
      {"255.255.255.255", 1}, {"249.250.199.100", 1},  {"1.2.3.4.5", 0},
      {"", 0},                {"192.0.2.1 ", 0},       {" 192.0.2.1", 0},
      {"192.0.2.1\n", 0},     {"192.0.2.1x", 0},       {"10.00.1.1", 0},
      {"192.0.2.260", 0},     {QString("192.0.2.1") + QChar(0) + QChar(0), 1},
      {QString("192.0.2.1") + QChar(0) + "x", 0},     {"1.2.3.-4", 0},
      {"192.0.2.1\r", 0},     {"192.0.2.1\r\n", 0},   {"\n192.0.2.1", 0},
      {"192.0.2.1\n1.2.3.4", 0}, {QString("192.0.2.1") + QChar(0x2028), 0},
      {"１92.0.2.1", 0},       {"192.0.2.1" + QString(QChar(0)) + "\n", 0},
  };
}

// ---- Without a server ----


TEST(NwkDetectorWindow, LooksAsDesigned) {
  TfmNwkDetector w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("网络探测器"));
  EXPECT_EQ(w.size(), QSize(498, 108));
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_DOUBLE_EQ(w.windowOpacity(), 128 / 255.0);
  EXPECT_EQ(w.palette().color(QPalette::Window), w.palette().color(QPalette::ToolTipBase));
  EXPECT_EQ(w.font().pixelSize(), 32);
  EXPECT_EQ(w.font().family(), QStringLiteral("楷体"));
  EXPECT_EQ(w.Label1->text(), QStringLiteral("正在检测网络，请稍候..."));
  EXPECT_EQ(w.Label1->geometry(), QRect(80, 40, 368, 33));
  EXPECT_EQ(w.Label1->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  // Constructing the window reads nothing from the directory. The flag, the own address and the
  // list start blank and are filled by EnsureConnList.
  EXPECT_FALSE(w.ListLoaded);
  EXPECT_TRUE(w.OwnHost.isEmpty());
  EXPECT_TRUE(w.ConnList.empty());
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.MySQL56Connection1.DatabaseName, QStringLiteral("information_schema"));
  EXPECT_EQ(w.MySQL56Connection1.CharSet, QStringLiteral("utf8"));
}

TEST(NwkDetector, OwnHostOfProcessListHost) {
  // The result is the text before the first colon, so "a:b:c" gives "a". Without a colon there is
  // no client port, and the answer is empty rather than the whole text; with ":1" the part before
  // the colon is itself empty.
  const std::pair<QString, QString> cases[] = {
      {"192.0.2.7:51234", "192.0.2.7"}, {"192.0.2.7", ""}, {"localhost", ""},
      {":1", ""},                      {"", ""},          {"a:b:c", "a"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(TfmNwkDetector::OwnHostOf(in), out) << in.toStdString();
}

TEST(NwkDetector, ResolveHostThroughTheSystemResolver) {
  EXPECT_EQ(TfmNwkDetector::ResolveHost("localhost"), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(TfmNwkDetector::ResolveHost("no-such-host.invalid"), QString());
  EXPECT_EQ(TfmNwkDetector::ResolveHost(""), QString());
  // An address names no host; so does anything with a NUL in it.
  EXPECT_EQ(TfmNwkDetector::ResolveHost("127.0.0.1"), QString());
  // C library lookups commonly read the old leading-zero form as an address too, so it has to give
  // nothing just as the plain form does.
  EXPECT_EQ(TfmNwkDetector::ResolveHost("01.2.3.4"), QString());
  // A C string ends at the NUL, so a lookup that passed this on unchecked would resolve plain
  // "localhost".
  EXPECT_EQ(TfmNwkDetector::ResolveHost(QString("localhost") + QChar(0)), QString());
}

// The way every connect resolves its host: the first IPv4 address, none
// for a name that does not exist, and a failure that heals for name
// servers that fail or do not answer in time.
TEST(NwkDetector, ResolveHostThroughTheTestsNameServer) {
  if (!TestNames::Served()) GTEST_SKIP() << TestNames::NotServed();
  EXPECT_EQ(TfmNwkDetector::ResolveHost(TestNames::Two), QStringLiteral("127.0.0.1"))
      << "the first IPv4 address, after ::1";
  EXPECT_EQ(TfmNwkDetector::ResolveHost(TestNames::NoSuch), QString());
  // A lookup that got no usable answer has to throw. An empty result would look the same as a name
  // that does not exist, and that is a final answer while this is a passing one.
  for (const QString& name : {TestNames::ServFail, TestNames::Silent}) {
    SCOPED_TRACE(name.toStdString());
    // Bounds the lookup to one second, so the name whose server stays silent fails soon instead of
    // after the resolver's own timeouts.
    TClientWait::TDeadline deadline(std::chrono::seconds(1));
    try {
      TfmNwkDetector::ResolveHost(name);
      ADD_FAILURE() << "resolved";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Failure(), TDbFailure::NoAnswer);
      EXPECT_TRUE(e.MayHeal());
      EXPECT_EQ(e.Message(), "无法解析服务器名称: " + name + "（域名服务器没有应答）");
    }
  }
}

// Two known servers, each a pair: the Listed value is compared with an entry's SrvAddr, and the
// Local value replaces it in the result. Known2Local carries a port and Known1Local does not, so
// both forms are covered.
TSiteSettings Site() {
  TSiteSettings s;
  s.Found = true;
  s.Known1Listed = "203.0.113.10";
  s.Known1Local = "192.168.1.10";
  s.Known2Listed = "site2.example.net";
  s.Known2Local = "192.168.2.20:3307";
  s.ServerPassword = "server-secret";
  return s;
}

// Builds an entry as it looks after the list is read: a local one has its LAN host and port 3306,
// a remote one its listed address and port 33306. The login values differ from those a chosen
// server must get, so one carried over from the entry shows up in a test.
TConnParams Entry(const char* wh, const char* addr, bool lan) {
  TConnParams e;
  e.WhName = wh;
  e.SrvName = QStringLiteral("srv-") + wh;
  e.SrvAddr = addr;
  e.Host = lan ? "10.9.9.9" : addr;
  e.IsLan = lan;
  e.Port = lan ? 3306 : 33306;
  e.Uid = "listed-user";
  e.Pswd = "listed-password";
  e.DbName = "listed_db";
  return e;
}

TEST(NwkDetectorChoice, FirstLocalEntryWithKnownServer1) {
  TConnParams out;
  // The result may hold values from an earlier detection; choosing has to overwrite them.
  out.WhName = "stale";
  ASSERT_TRUE(TfmNwkDetector::ChooseServer(
      {Entry("远方", "198.51.100.1", false), Entry("一厂", "203.0.113.10", true)}, Site(), out));
  EXPECT_EQ(out.WhName, QStringLiteral("一厂"));
  EXPECT_EQ(out.SrvName, QStringLiteral("srv-一厂"));
  EXPECT_EQ(out.SrvAddr, QStringLiteral("192.168.1.10"));
  EXPECT_EQ(out.Host, QStringLiteral("192.168.1.10"));
  EXPECT_TRUE(out.IsLan);
  EXPECT_EQ(out.Port, 3306);
  // The login is replaced as a whole: user root, the site's server password and database vlk_work,
  // whatever the entry lists.
  EXPECT_EQ(out.Uid, QStringLiteral("root"));
  EXPECT_EQ(out.Pswd, QStringLiteral("server-secret"));
  EXPECT_EQ(out.DbName, QStringLiteral("vlk_work"));
}

TEST(NwkDetectorChoice, KnownServer2WithPort) {
  TConnParams out;
  ASSERT_TRUE(TfmNwkDetector::ChooseServer({Entry("二厂", "site2.example.net", true)}, Site(), out));
  EXPECT_EQ(out.Host, QStringLiteral("192.168.2.20"));
  EXPECT_EQ(out.Port, 3307);
}

TEST(NwkDetectorChoice, FirstLocalEntryUnknownIsRefusedEvenIfALaterOneIsKnown) {
  TConnParams out;
  try {
    // The choice stops at the first entry with IsLan set. That one matches neither known server,
    // so it is an error; going on to the second entry would pick a server the directory does not
    // put first.
    TfmNwkDetector::ChooseServer(
        {Entry("外厂", "198.51.100.7", true), Entry("一厂", "203.0.113.10", true)}, Site(), out);
    ADD_FAILURE() << "chosen";
  } catch (const EQingheError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("无法确定服务器地址"));
  }
}

TEST(NwkDetectorChoice, NoLocalEntry) {
  TConnParams out;
  // Both addresses are known, yet no entry is local, so none is compared. The result is false and
  // not an exception, and the output keeps its empty host.
  EXPECT_FALSE(TfmNwkDetector::ChooseServer(
      {Entry("一厂", "203.0.113.10", false), Entry("二厂", "site2.example.net", false)}, Site(),
      out));
  EXPECT_FALSE(TfmNwkDetector::ChooseServer({}, Site(), out));
  EXPECT_TRUE(out.Host.isEmpty());
}

TEST(NwkDetectorChoice, EmptySettingNeverMatches) {
  TSiteSettings s = Site();
  // With the setting blank, an entry with a blank address would be equal to it as text. It has to
  // count as unknown, or the desk would be sent to known server 1 by two missing values.
  s.Known1Listed.clear();
  TConnParams out;
  EXPECT_THROW(TfmNwkDetector::ChooseServer({Entry("无名", "", true)}, s, out), EQingheError);
}

// ---- Against the test server ----

// Counts the times the window was shown and painted.
class TShowWatch : public QObject {
 public:
  int Shows = 0, Paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) ++Shows;
    if (e->type() == QEvent::Paint) ++Paints;
    // Returning false lets the event go on to the window; true would swallow it, and the window
    // would not be painted.
    return false;
  }
};

class TNwkDetectorDbTest : public TDbTest {
 protected:
  void SetUp() override {
    TDbTest::SetUp();
    UseSite(TestServer().SiteFile);
  }
  // The environment variable and the loaded settings belong to the process, so a site file chosen
  // by one test has to be replaced before the next test runs.
  void TearDown() override { UseTestSiteSettings(); }

  // The variable has to be set before the reload, which is what brings the new file into effect. A
  // test calls this before the detection that is to use the file.
  void UseSite(const QString& file) {
    qputenv("QINGHE_SITE_CONFIG", file.toUtf8());
    ReloadSiteSettings();
  }
  // A site file for the test server as the directory, with known servers of
  // our own.
  QString WriteSite(const QString& known1Listed, const QString& known1Local,
                    const QString& known2Listed, const QString& known2Local,
                    quint16 directoryPort = 0) {
    // A directoryPort of 0 stands for the test server's own port; another value sends the detector
    // elsewhere. The counter goes into the name, so several calls in one test write separate
    // files: site-1.ini, site-2.ini and so on.
    const TTestServer& s = TestServer();
    QString file = TestTempDir() + QStringLiteral("/site-%1.ini").arg(++FSites);
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    // The last arg call fills %2 to %7 in one pass, so a percent sign inside a password or address
    // is not taken for another placeholder.
    f.write(QStringLiteral("[directory]\nhost=127.0.0.1\nport=%1\nuser=vlkadm\npassword=%2\n"
                           "[servers]\nknown1_listed=%3\nknown1_local=%4\nknown2_listed=%5\n"
                           "known2_local=%6\npassword=%7\n[client]\nconnect_timeout=3\n")
                .arg(directoryPort ? directoryPort : s.Port)
                .arg(s.VlkadmPassword, known1Listed, known1Local, known2Listed, known2Local,
                     s.RootPassword)
                .toUtf8());
    return file;
  }
  void AddEntry(int ord, const QString& wh, const QString& addr, const QString& lanIp = "10.0.0.1",
                int lanPort = 3306, int port = 33306) {
    // Quote supplies the quotation marks as well as the escaping, which is why the text has none
    // around those values. Addresses with NULs and line breaks have to reach the table unchanged.
    Dir.Exec(QStringLiteral("insert into wh_conn(wh_name, srv_name, srv_addr, port, lan_ip, "
                            "lan_port, uid, pswd, db_name, ord) values(%1, %2, %3, %4, %5, %6, "
                            "'u', 'p', 'd', %7)")
                 .arg(Dir.Quote(wh), Dir.Quote("srv-" + wh), Dir.Quote(addr))
                 .arg(port)
                 .arg(Dir.Quote(lanIp))
                 .arg(lanPort)
                 .arg(ord));
  }

  // The tests' own connection to the directory's database, separate from the detector's. Rows can
  // be added, removed or counted whatever state the detector's connection is in.
  TTestDbConnection Dir{QStringLiteral("vlk_wh_info")};
  int FSites = 0;
};

TEST_F(TNwkDetectorDbTest, DottedAddressExpressionOnTheServer) {
  const std::vector<std::pair<QString, int>> cases = DottedAddressCases();
  int ord = 0;
  // The names are all alike, so ord is what ties a row to its case: ordered by it, row i answers
  // for cases[i].
  for (const auto& [addr, ip] : cases) AddEntry(++ord, "e", addr);
  // The detector's own statement, as it runs it.
  QList<QStringList> rows = Dir.Rows("select ord, srv_addr_is_ip from (" +
                                     TfmNwkDetector::ConnListSql() + ") t order by ord");
  ASSERT_EQ(rows.size(), qsizetype(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(rows[qsizetype(i)][1].toInt(), cases[i].second)
        << QString(cases[i].first).replace(QChar(0), "\\0").toStdString();
}

// The expression must mean the same on every server the factory may run,
// each with its own regular-expression engine: POSIX extended expressions
// (Henry Spencer's library in MySQL 5.6 and 5.7, here the C library's), ICU
// (MySQL 8.0) and PCRE (MariaDB, the test above). The test server gives the
// text the expression is applied to and the expression as its string
// literal reads; the two other engines are asked here.
TEST_F(TNwkDetectorDbTest, DottedAddressExpressionInEveryServersEngine) {
  const std::vector<std::pair<QString, int>> cases = DottedAddressCases();
  int ord = 0;
  for (const auto& [addr, ip] : cases) AddEntry(++ord, "e", addr);
  // The expression stands between quotes in the statement, so the server reads it as a literal and
  // takes its escapes away. What comes back is the text a regular-expression engine gets, not the
  // text as written in the SQL.
  const QList<QStringList> rows =
      Dir.Rows(QStringLiteral("select %1, '%2' from wh_conn order by ord")
                   .arg(TfmNwkDetector::DottedIPv4Subject(), TfmNwkDetector::DottedIPv4Regexp()));
  ASSERT_EQ(rows.size(), qsizetype(cases.size()));
  const QString pattern = rows[0][1];

  regex_t posix;
  ASSERT_EQ(regcomp(&posix, pattern.toUtf8().constData(), REG_EXTENDED | REG_NOSUB), 0)
      << "not a POSIX extended expression";
  // The regex_t itself lives on the stack; regfree releases what regcomp allocated inside it, also
  // when an ASSERT leaves the test early.
  std::unique_ptr<regex_t, void (*)(regex_t*)> freePosix(&posix, regfree);
  UErrorCode status = U_ZERO_ERROR;
  // ICU works on UTF-16, which is how QString holds its text, so the pattern is passed without
  // conversion and its length is counted in UTF-16 units.
  URegularExpression* icu = uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()),
                                        int32_t(pattern.size()), 0, nullptr, &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::unique_ptr<URegularExpression, void (*)(URegularExpression*)> freeIcu(icu, uregex_close);

  for (size_t i = 0; i < cases.size(); ++i) {
    const QString subject = rows[qsizetype(i)][0];
    const bool ip = cases[i].second == 1;
    SCOPED_TRACE(QString(cases[i].first).replace(QChar(0), "\\0").toStdString());
    const QByteArray bytes = subject.toUtf8();
    // REG_STARTEND takes the subject's bounds from this structure instead of stopping at the first
    // NUL. Otherwise any text after a NUL would go unseen and a bad address could match by its
    // beginning.
    regmatch_t whole{0, regoff_t(bytes.size())};
    EXPECT_EQ(regexec(&posix, bytes.constData(), 1, &whole, REG_STARTEND) == 0, ip) << "POSIX";
    status = U_ZERO_ERROR;
    // ICU keeps a pointer to the text rather than a copy, so subject has to live until the search
    // below is done.
    uregex_setText(icu, reinterpret_cast<const UChar*>(subject.utf16()), int32_t(subject.size()),
                   &status);
    const bool found = uregex_find(icu, 0, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    EXPECT_EQ(found, ip) << "ICU";
  }
}

TEST_F(TNwkDetectorDbTest, OwnHostIsLoopback) {
  TfmNwkDetector w;
  w.EnsureConnList();
  // The table has no rows here. ListLoaded is what tells a list that was read and is empty from
  // one not read yet, and the own address is found even without entries.
  EXPECT_TRUE(w.ListLoaded);
  EXPECT_EQ(w.OwnHost, QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(w.ConnList.empty());
}

TEST_F(TNwkDetectorDbTest, FirstLocalEntryChosenAndUsable) {
  const TTestServer& s = TestServer();
  AddEntry(1, "远方", "198.51.100.1");
  AddEntry(2, "本厂", "127.0.0.1", "10.1.1.1", 3307);
  AddEntry(3, "别名", "localhost");
  TfmNwkDetector w;
  TShowWatch watch;
  // The window is hidden again when DetectServer returns, so its appearance can be observed only
  // through its events.
  w.installEventFilter(&watch);
  TConnParams out;
  // The second argument asks for the window to be shown. It has to appear once, be painted at
  // least once while the detection holds the thread, and be gone on return.
  ASSERT_TRUE(w.DetectServer(out, true));
  EXPECT_EQ(watch.Shows, 1);
  EXPECT_GE(watch.Paints, 1);
  EXPECT_FALSE(w.isVisible());

  ASSERT_EQ(w.ConnList.size(), 3u);
  EXPECT_FALSE(w.ConnList[0].IsLan);
  EXPECT_EQ(w.ConnList[0].Host, QStringLiteral("198.51.100.1"));
  EXPECT_EQ(w.ConnList[0].Port, 33306);
  EXPECT_TRUE(w.ConnList[1].IsLan);
  EXPECT_EQ(w.ConnList[1].Host, QStringLiteral("10.1.1.1"));
  EXPECT_EQ(w.ConnList[1].Port, 3307);
  EXPECT_TRUE(w.ConnList[2].IsLan);  // localhost resolves to this computer
  EXPECT_EQ(w.ConnList[1].Uid, QStringLiteral("u"));
  EXPECT_EQ(w.ConnList[1].Pswd, QStringLiteral("p"));
  EXPECT_EQ(w.ConnList[1].DbName, QStringLiteral("d"));

  EXPECT_EQ(out.WhName, QStringLiteral("本厂"));
  EXPECT_EQ(out.Host, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(out.Port, s.Port);  // known1_local carries the test server's port
  EXPECT_EQ(out.Uid, QStringLiteral("root"));
  EXPECT_EQ(out.DbName, QStringLiteral("vlk_work"));
  EXPECT_EQ(out.Pswd, s.RootPassword);

  // What the detection gives is what AppDB connects with.
  TSqlConnection app;
  app.HostName = out.Host;
  app.Port = out.Port;
  app.UserName = out.Uid;
  app.Password = out.Pswd;
  app.DatabaseName = out.DbName;
  EXPECT_NO_THROW(app.Open());
  EXPECT_TRUE(app.Connected());
}

TEST_F(TNwkDetectorDbTest, NameResolvedThroughResolverChoosesKnownServer2) {
  UseSite(WriteSite("198.51.100.99", "192.0.2.1", "localhost", "127.0.0.2:4406"));
  AddEntry(1, "二厂", "localhost");
  TfmNwkDetector w;
  TConnParams out;
  ASSERT_TRUE(w.DetectServer(out, false));
  EXPECT_EQ(out.WhName, QStringLiteral("二厂"));
  EXPECT_EQ(out.Host, QStringLiteral("127.0.0.2"));
  EXPECT_EQ(out.Port, 4406);
}

TEST_F(TNwkDetectorDbTest, UnknownListedAddressRefused) {
  UseSite(WriteSite("198.51.100.99", "192.0.2.1", "localhost", "127.0.0.2"));
  AddEntry(1, "外厂", "127.0.0.1");  // local, but not a known server
  AddEntry(2, "二厂", "localhost");
  TfmNwkDetector w;
  TConnParams out;
  try {
    w.DetectServer(out, true);
    ADD_FAILURE() << "chosen";
  } catch (const EQingheError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("无法确定服务器地址"));
  }
  // The window has to be hidden on the way out of an exception too. The refusal comes from the
  // choice and not from the reading, so the list stays loaded.
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(w.ListLoaded);
}

TEST_F(TNwkDetectorDbTest, NoLocalEntryGivesFalse) {
  AddEntry(1, "远方", "198.51.100.1");
  AddEntry(2, "无名", "no-such-host.invalid");
  TfmNwkDetector w;
  TConnParams out;
  EXPECT_FALSE(w.DetectServer(out, true));
  EXPECT_FALSE(w.isVisible());
  ASSERT_EQ(w.ConnList.size(), 2u);
  // A name that does not exist is a final answer: the entry stays in the list with an empty host,
  // counts as remote and raises nothing.
  EXPECT_EQ(w.ConnList[1].Host, QString());  // did not resolve
  EXPECT_FALSE(w.ConnList[1].IsLan);
}

// An entry by name whose name servers fail may be this site's: when no
// other entry is on this network, the detection fails in a way that is
// tried again, not as "no server"; another site's broken name does not keep
// this desk from its own server.
TEST_F(TNwkDetectorDbTest, AnEntryWhoseNameServersFail) {
  if (!TestNames::Served()) GTEST_SKIP() << TestNames::NotServed();
  const QString port = QString::number(TestServer().Port);
  UseSite(WriteSite("127.0.0.1", "127.0.0.1:" + port, "", ""));
  AddEntry(1, "动态", TestNames::ServFail);
  {
    // This detector ends with the block. The one below is new and reads the table after the second
    // entry was added.
    TfmNwkDetector w;
    TConnParams out;
    try {
      w.DetectServer(out, false);
      ADD_FAILURE() << "detected";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Failure(), TDbFailure::NoAnswer) << e.Message().toStdString();
      EXPECT_TRUE(e.MayHeal());
      EXPECT_EQ(e.Message(),
                "无法解析服务器名称: " + TestNames::ServFail + "（域名服务器没有应答）");
    }
    EXPECT_FALSE(w.ListLoaded) << "read again at the next try";
  }
  AddEntry(2, "本厂", "127.0.0.1");
  TfmNwkDetector w;
  TConnParams out;
  ASSERT_TRUE(w.DetectServer(out, false));
  EXPECT_EQ(out.WhName, QStringLiteral("本厂"));
  EXPECT_FALSE(w.ConnList[0].IsLan);
  // Even a successful detection leaves the list marked as unread while one name could not be
  // looked up, so a later call gets another chance to resolve that entry.
  EXPECT_FALSE(w.ListLoaded);
}

// The directory by name: resolved the way every connect is, its failures
// ones that heal.
TEST_F(TNwkDetectorDbTest, DirectoryByName) {
  if (!TestNames::Served()) GTEST_SKIP() << TestNames::NotServed();
  AddEntry(1, "本厂", "127.0.0.1");
  const struct {
    const char* Name;
    QString Host;
    const char* Why;  // none: detected
  } cases[] = {
      {"resolves", TestNames::Db, nullptr},
      {"first_address_refuses", TestNames::Two, nullptr},
      {"name_servers_fail", TestNames::ServFail, "域名服务器没有应答"},
      {"no_such_name", TestNames::NoSuch, "名称不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QString file = WriteSite("127.0.0.1", "127.0.0.1", "", "");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QString text = QString::fromUtf8(f.readAll()).replace("host=127.0.0.1", "host=" + c.Host);
    // Reading left the position at the end. Qt moves it back to 0 when the file is cut shorter
    // than the position, so the new text starts at the beginning.
    f.resize(0);
    f.write(text.toUtf8());
    f.close();
    UseSite(file);
    TfmNwkDetector w;
    TConnParams out;
    try {
      EXPECT_TRUE(w.DetectServer(out, false));
      EXPECT_FALSE(c.Why) << "detected";
      EXPECT_EQ(w.OwnHost, QStringLiteral("127.0.0.1"));
    } catch (const EDatabaseError& e) {
      ASSERT_TRUE(c.Why) << e.Message().toStdString();
      // For a connect the message names host and port and gives the reason in brackets. Here a
      // name that does not exist is an error as well, and one that may heal, unlike the same name
      // in an entry of the list.
      EXPECT_EQ(
          e.Message(),
          QString("无法解析服务器名称: %1:%2（%3）").arg(c.Host).arg(TestServer().Port).arg(c.Why));
      EXPECT_TRUE(e.MayHeal());
    }
  }
}

TEST_F(TNwkDetectorDbTest, LowerOrdWinsWhateverTheRowOrder) {
  UseSite(WriteSite("127.0.0.1", "127.0.0.11", "localhost", "127.0.0.22"));
  AddEntry(9, "后", "localhost");
  AddEntry(4, "前", "127.0.0.1");
  TfmNwkDetector w;
  TConnParams out;
  ASSERT_TRUE(w.DetectServer(out, false));
  EXPECT_EQ(out.WhName, QStringLiteral("前"));
  EXPECT_EQ(out.Host, QStringLiteral("127.0.0.11"));
}

TEST_F(TNwkDetectorDbTest, ListReadOncePerWindow) {
  AddEntry(1, "本厂", "127.0.0.1");
  TfmNwkDetector w;
  TConnParams out;
  ASSERT_TRUE(w.DetectServer(out, false));
  // With the table emptied, a second read would find no local entry and give false. The same
  // window has to answer from the list it already holds.
  Dir.Exec("delete from wh_conn");
  ASSERT_TRUE(w.DetectServer(out, false));
  EXPECT_EQ(out.WhName, QStringLiteral("本厂"));
}

// Every desk of every site connects to the one directory: once the list is
// read the connection goes, whether a server was chosen, none was, or the
// read failed half-way; and the server has no connection of it left.
TEST_F(TNwkDetectorDbTest, TheDirectoryConnectionClosesOnceTheListIsRead) {
  // Counts the detector's connections by user and default database. The tests' own connection uses
  // vlk_wh_info, so it is not counted.
  auto directoryConnections = [&] {
    return Dir.Count(
        "select count(*) from information_schema.processlist where user='vlkadm' and "
        "db='information_schema'");
  };
  struct TCase {
    const char* Name;
    std::function<void()> Prepare;
    bool Chosen;
    bool Fails;
  };
  const TCase cases[] = {
      {"chosen", [&] { AddEntry(1, "本厂", "127.0.0.1"); }, true, false},
      {"none_on_this_network", [&] { AddEntry(1, "远方", "198.51.100.1"); }, false, false},
      {"list_unreadable", [&] { Dir.Exec("RENAME TABLE wh_conn TO wh_conn_away"); }, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Dir.Exec("delete from vlk_wh_info.wh_conn");
    c.Prepare();
    TfmNwkDetector w;
    TConnParams out;
    bool chosen = false, failed = false;
    try {
      chosen = w.DetectServer(out, false);
    } catch (const EDatabaseError&) {
      failed = true;
    }
    // The table gets its name back before anything is checked, because the next case and later
    // tests need it.
    if (c.Fails) Dir.Exec("RENAME TABLE wh_conn_away TO wh_conn");
    EXPECT_EQ(chosen, c.Chosen);
    EXPECT_EQ(failed, c.Fails);
    EXPECT_FALSE(w.MySQL56Connection1.Connected());
    // The server ends a session a little after the client closes it, so the count is polled for up
    // to five seconds instead of being read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return directoryConnections() == 0; }, 5000))
        << directoryConnections();
  }
}

TEST_F(TNwkDetectorDbTest, MoreThanAThousandEntries) {
  QStringList values;
  // The arg call fills both places of %1, so row 7 is named w7 and has ord 7. One insert carries
  // all 1003 rows.
  for (int i = 1; i <= 1003; ++i)
    values << QStringLiteral("('w%1', '198.51.100.1', %1)").arg(i);
  Dir.Exec("insert into wh_conn(wh_name, srv_addr, ord) values" + values.join(','));
  TfmNwkDetector w;
  w.EnsureConnList();
  ASSERT_EQ(w.ConnList.size(), 1003u);
  // The last name shows that the list is complete and in order, which the size alone would not.
  EXPECT_EQ(w.ConnList.back().WhName, QStringLiteral("w1003"));
}

TEST_F(TNwkDetectorDbTest, PortKeptIn16Bits) {
  // 65536 + 3306 is 68842; its low 16 bits are 3306, the port expected for the local entry. For
  // the remote one 70000 - 65536 leaves 4464.
  AddEntry(1, "本厂", "127.0.0.1", "10.1.1.1", 65536 + 3306);
  AddEntry(2, "远方", "198.51.100.1", "", 0, 70000);
  TfmNwkDetector w;
  w.EnsureConnList();
  EXPECT_EQ(w.ConnList[0].Port, 3306);
  EXPECT_EQ(w.ConnList[1].Port, quint16(70000));
}

TEST_F(TNwkDetectorDbTest, DirectoryUnreachable) {
  // A loopback port bound but not listening: connecting is refused at once.
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the system picks a free one; getsockname then reads back which.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  // Holds the socket to the end of the test, also when an ASSERT leaves early. While it is bound,
  // no other program can take the port and start to listen on it.
  struct TClose {
    int S;
    ~TClose() { ::close(S); }
  } closeLater{sock};
  // The socket address holds the port in network byte order; the site file needs it as an ordinary
  // number.
  UseSite(WriteSite("127.0.0.1", "127.0.0.1", "", "", ntohs(addr.sin_port)));
  TfmNwkDetector w;
  TConnParams out;
  EXPECT_THROW(w.DetectServer(out, true), EDatabaseError);
  EXPECT_FALSE(w.ListLoaded);
  EXPECT_FALSE(w.isVisible());
  // Nothing of the failed attempt is kept; the next call tries again.
  UseSite(TestServer().SiteFile);
  AddEntry(1, "本厂", "127.0.0.1");
  TfmNwkDetector again;
  EXPECT_TRUE(again.DetectServer(out, false));
}

TEST_F(TNwkDetectorDbTest, LoginRefused) {
  QString file = WriteSite("127.0.0.1", "127.0.0.1", "", "");
  QFile f(file);
  f.open(QIODevice::ReadOnly);
  QString text = QString::fromUtf8(f.readAll());
  f.close();
  // Host and port stay right, so the connection reaches the server and fails at the login, not
  // before it.
  text.replace("password=" + TestServer().VlkadmPassword, "password=wrong");
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(text.toUtf8());
  f.close();
  UseSite(file);
  TfmNwkDetector w;
  TConnParams out;
  try {
    w.DetectServer(out, false);
    ADD_FAILURE() << "connected";
  } catch (const EDatabaseError& e) {
    EXPECT_FALSE(e.Message().contains(TestServer().VlkadmPassword));
  }
  // A refused login must not count as a list that was read, or the next call would take the empty
  // list for "no server here".
  EXPECT_FALSE(w.ListLoaded);
}

TEST_F(TNwkDetectorDbTest, NoSiteFileIsAClearError) {
  // Without settings there is no directory to connect to, so the detection has to stop with a
  // message for the operator, and with the window hidden although it was asked for.
  UseSite(TestTempDir() + "/no-such-site.ini");
  TfmNwkDetector w;
  TConnParams out;
  try {
    w.DetectServer(out, true);
    ADD_FAILURE() << "detected";
  } catch (const EQingheError& e) {
    EXPECT_FALSE(e.Message().isEmpty());
  }
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.ListLoaded);
}

}  // namespace
