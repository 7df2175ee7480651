// A server by a name whose first address loses every packet (an AAAA
// record with no IPv6 route behind it, a dead IPv4 address): the connect
// goes on to the next address after a moment rather than after the whole
// connect timeout, for a first connect and for a reconnect alike; with
// every address dead it fails as usual within the connect timeout, and a
// cancel ends it at once. The network is the tests' own
// (tests/support/private_network.sh), the names are its name server's
// (test_names.h), and the server is the fake one of test_tls, reached on
// the network's far side through a relay of this test.
#include "db/client_wait.h"
#include "db/database_error.h"
#include "db/sql_connection.h"
#include "services/platform/host_names.h"
#include "tests/db/fake_mysql_server.h"
#include "tests/support/stopwatch.h"
#include "tests/support/test_names.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

using std::chrono::milliseconds;

// Listens on the far side of the tests' network (any of its addresses) and
// passes each connection on to 127.0.0.1:target on this side, one at a
// time, as the fake server takes them.
class TFarRelay {
 public:
  TFarRelay(const QString& farNetwork, quint16 target) : FTarget(target) {
    const int here = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int far = ::open(farNetwork.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (here < 0 || far < 0 || ::setns(far, CLONE_NEWNET) != 0)
      throw std::runtime_error("the far side of the tests' network cannot be entered");
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t len = sizeof a;
    const bool listening =
        FListen >= 0 && ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(FListen, 8) == 0 &&
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    const bool back = ::setns(here, CLONE_NEWNET) == 0;
    ::close(here);
    ::close(far);
    if (!back) std::abort();  // this thread would stay on the far side
    if (!listening) throw std::runtime_error("no port on the far side");
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TFarRelay() {
    FStop = true;
    FThread.join();
    ::close(FListen);
  }
  TFarRelay(const TFarRelay&) = delete;
  TFarRelay& operator=(const TFarRelay&) = delete;

  quint16 Port() const { return FPort; }
  // Connections that reached the far side.
  int Accepted() const { return FAccepted; }
  // Ends the connection passed on now (as a server or a link that went
  // away), and returns once it is closed.
  void Cut() {
    FCut = true;
    while (FCut) std::this_thread::sleep_for(milliseconds(5));
  }

 private:
  void Serve() {
    while (!FStop) {
      FCut = false;
      pollfd p{FListen, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++FAccepted;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(FTarget);
      if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        Pass(client, server);
      if (server >= 0) ::close(server);
      ::close(client);
    }
  }
  void Pass(int client, int server) {
    for (;;) {
      if (FStop || FCut) return;
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 20) <= 0) continue;
      for (int k = 0; k < 2; ++k) {
        if (!p[k].revents) continue;
        char buf[16384];
        const ssize_t got = ::recv(p[k].fd, buf, sizeof buf, 0);
        if (got <= 0) return;
        const int to = k == 0 ? server : client;
        if (::send(to, buf, size_t(got), MSG_NOSIGNAL) != got) return;
      }
    }
  }

  quint16 FTarget;
  int FListen = -1;
  quint16 FPort = 0;
  std::atomic<bool> FStop{false}, FCut{false};
  std::atomic<int> FAccepted{0};
  std::thread FThread;
};

int OpenDescriptors() { return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot).size()); }

class TConnectRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestNames::Served()) GTEST_SKIP() << TestNames::NotServed();
    if (TestNames::FarNetwork().isEmpty())
      GTEST_SKIP() << "no network of the tests' own in this run "
                      "(tests/support/private_network.sh needs root, unshare, ip and veth)";
    Server.emplace(TFakeMySqlServer::TSetup{});
    Relay.emplace(TestNames::FarNetwork(), Server->Port());
    Db.Name = "AppDB";
    Db.Port = Relay->Port();
    Db.UserName = "qinghe";
    Db.Password = "secret";
  }
  void TearDown() override { Db.CloseAndLogErrors(); }
  QString Where(const QString& host) const { return QString("%1:%2").arg(host).arg(Db.Port); }
  // The first address the resolver gives for host, printed.
  static QString FirstAddress(const QString& host) {
    const THostAddresses found = LookUpHost(host);
    std::printf("[ figure   ] %s: %s, in this order\n", qPrintable(host),
                qPrintable(found.Addresses.join(", ")));
    return found.Addresses.value(0);
  }

  std::optional<TFakeMySqlServer> Server;
  std::optional<TFarRelay> Relay;
  TSqlConnection Db;
};

struct TDeadFirstCase {
  const char* Case;
  QString Host;
  QString Dead;
};

const TDeadFirstCase kDeadFirst[] = {
    {"dead_ipv6_first", TestNames::DeadIpv6First, "2001:db8:53::3"},
    {"dead_ipv4_first", TestNames::DeadIpv4First, "10.53.0.3"},
};

// With a connect timeout of 10 s, which the dead address would take whole.
TEST_F(TConnectRaceTest, ADeadFirstAddressCostsAtMostAMoment) {
  for (const TDeadFirstCase& c : kDeadFirst) {
    SCOPED_TRACE(c.Case);
    ASSERT_EQ(FirstAddress(c.Host), c.Dead) << "the resolver must give the dead address first";
    const int accepted = Relay->Accepted(), logins = Server->PlainLogins();
    Db.HostName = c.Host;
    Db.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=10", "MYSQL_OPT_READ_TIMEOUT=10",
                 "MYSQL_OPT_WRITE_TIMEOUT=10"};
    int pumps = 0;
    TClientWait::TPump pump([&] { ++pumps; });
    TStopwatch watch;
    ASSERT_NO_THROW(Db.Open());
    const qint64 ms = watch.Ms();
    std::printf("[ figure   ] %s: connected after %lld ms\n", c.Case, qlonglong(ms));
    EXPECT_LE(ms, 1000);
    EXPECT_TRUE(Db.Connected());
    EXPECT_EQ(Db.Address(), Where(c.Host)) << "messages name the server as given";
    EXPECT_GT(pumps, 0) << "the pump ran while the connects were under way";
    EXPECT_EQ(Relay->Accepted() - accepted, 1);
    EXPECT_EQ(Server->PlainLogins() - logins, 1) << "one login, by the connection that won";
    Db.Close();
  }
}

// A self-signed certificate (with its key beside it, "-key.pem") for a
// server by the given name, in a folder of the test's own.
QString CertificateFor(const QString& name) {
  const QString dir = TestTempDir() + "/race-tls-" + name;
  QDir().mkpath(dir);
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                            "/CN=" + name, "-addext", "subjectAltName=DNS:" + name, "-keyout",
                            dir + "/server-key.pem", "-out", dir + "/server.pem"});
  if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
    throw std::runtime_error("openssl made no certificate");
  return dir + "/server";
}

struct TTlsCase {
  const char* Case;
  QString CertifiedName;
  bool Connects;
};

// The connection that wins goes on to its TLS handshake alone, and with
// tls=required the certificate is checked against the name as the settings
// give it, not against the address that answered.
TEST_F(TConnectRaceTest, TheWinnersCertificateIsCheckedAgainstTheName) {
  const TTlsCase cases[] = {
      {"certificate_names_the_host", TestNames::DeadIpv4First, true},
      {"certificate_of_another_host", "elsewhere.qinghe.test", false},
  };
  for (const TTlsCase& c : cases) {
    SCOPED_TRACE(c.Case);
    const QString cert = CertificateFor(c.CertifiedName);
    TFakeMySqlServer::TSetup setup;
    setup.Tls = TFakeMySqlServer::TTls::Normal;
    setup.CertFile = cert + ".pem";
    setup.KeyFile = cert + "-key.pem";
    Relay.reset();
    Server.emplace(setup);
    Relay.emplace(TestNames::FarNetwork(), Server->Port());
    Db.Port = Relay->Port();
    Db.HostName = TestNames::DeadIpv4First;
    Db.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=10", "MYSQL_OPT_READ_TIMEOUT=10",
                 "MYSQL_OPT_WRITE_TIMEOUT=10"};
    Db.Tls.Mode = TTlsMode::Required;
    Db.Tls.CaFile = cert + ".pem";
    Db.Tls.Source = "[directory]";
    TStopwatch watch;
    try {
      Db.Open();
      EXPECT_TRUE(c.Connects) << "connected";
      EXPECT_EQ(Server->TlsLogins(), 1);
    } catch (const EDatabaseError& e) {
      EXPECT_FALSE(c.Connects) << e.Message().toStdString();
      EXPECT_EQ(int(e.Failure()), int(TDbFailure::Untrusted)) << e.Message().toStdString();
      EXPECT_EQ(Server->TlsLogins(), 0);
    }
    const qint64 ms = watch.Ms();
    std::printf("[ figure   ] %s: over TLS after %lld ms\n", c.Case, qlonglong(ms));
    EXPECT_LE(ms, 1000);
    EXPECT_EQ(Relay->Accepted(), 1);
    Db.Close();
  }
}

// The keep-alive reconnects a lost connection on the window's thread, with
// the read timeout as its limit: the dead first address must not take it.
TEST_F(TConnectRaceTest, AReconnectPassesOverTheDeadAddressToo) {
  Db.HostName = TestNames::DeadIpv4First;
  Db.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=30", "MYSQL_OPT_READ_TIMEOUT=5",
               "MYSQL_OPT_WRITE_TIMEOUT=5"};
  ASSERT_NO_THROW(Db.Open());
  Relay->Cut();
  EXPECT_THROW(Db.SendRaw("SELECT 1"), EDatabaseError);
  ASSERT_TRUE(Db.Lost());
  TStopwatch watch;
  ASSERT_NO_THROW(Db.Open());
  const qint64 ms = watch.Ms();
  std::printf("[ figure   ] a reconnect by a name whose first address is dead: %lld ms\n",
              qlonglong(ms));
  EXPECT_LE(ms, 1000);
  EXPECT_FALSE(Db.Lost());
}

// Every address dead: the failure of a server that does not answer, with
// the last address's error, within the connect timeout (2 s) and a second,
// not a timeout per address; nothing is left open.
TEST_F(TConnectRaceTest, EveryAddressDeadFailsWithinTheConnectTimeout) {
  ASSERT_EQ(FirstAddress(TestNames::AllDead), "2001:db8:53::3");
  Db.HostName = TestNames::AllDead;
  Db.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=2", "MYSQL_OPT_READ_TIMEOUT=10",
               "MYSQL_OPT_WRITE_TIMEOUT=10"};
  const int descriptors = OpenDescriptors();
  TStopwatch watch;
  try {
    Db.Open();
    ADD_FAILURE() << "connected";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(int(e.Failure()), int(TDbFailure::NoAnswer)) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains(Where(TestNames::AllDead))) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains("10.53.0.3")) << "the last address's error: "
                                                    << e.Message().toStdString();
    EXPECT_TRUE(e.MayHeal());
    std::printf("[ figure   ] every address dead: %s\n", qPrintable(e.Message()));
  }
  const qint64 ms = watch.Ms();
  std::printf("[ figure   ] every address dead, connect timeout 2 s: failed after %lld ms\n",
              qlonglong(ms));
  EXPECT_LE(ms, 3000);
  EXPECT_FALSE(Db.Connected());
  EXPECT_EQ(OpenDescriptors(), descriptors) << "every attempt's socket closed";
}

// A cancel (the program ending) while every attempt waits ends them all.
TEST_F(TConnectRaceTest, ACancelEndsTheRaceAtOnce) {
  Db.HostName = TestNames::AllDead;
  Db.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=30", "MYSQL_OPT_READ_TIMEOUT=10",
               "MYSQL_OPT_WRITE_TIMEOUT=10"};
  std::atomic<bool> cancel{false};
  TClientWait::TCancelOn cancelOn(cancel);
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(400));  // both attempts under way
    cancel.store(true);
  });
  TStopwatch watch;
  try {
    Db.Open();
    ADD_FAILURE() << "connected";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(int(e.Failure()), int(TDbFailure::Cancelled)) << e.Message().toStdString();
    EXPECT_FALSE(e.MayHeal());
  }
  const qint64 ms = watch.Ms();
  canceller.join();
  std::printf("[ figure   ] cancelled after 400 ms: the connect ended after %lld ms\n",
              qlonglong(ms));
  EXPECT_LE(ms, 1000);
  EXPECT_FALSE(Db.Connected());
}

}  // namespace
