// The wait for several sockets at once that a connect to several addresses
// runs: each socket says what it is ready for, the others nothing; a
// refused connect counts as ready (on Windows it shows only as an
// exception); the same on Linux and under Wine.
#include "services/platform/socket_wait.h"
#include "tests/support/test_socket.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TSocketWaitEntry Asking(TTestSocket socket, unsigned events) {
  TSocketWaitEntry e;
  e.Socket = socket;
  e.Events = events;
  e.Found = 99;  // must be set by the wait, whatever it finds
  return e;
}

class TSocketWaitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Listener = BindLoopback(Port, true);
    ASSERT_NE(Listener, kNoTestSocket);
    Client = ConnectLoopback(Port);
    ASSERT_NE(Client, kNoTestSocket);
    Server = AcceptWithin(Listener, 5000);
    ASSERT_NE(Server, kNoTestSocket);
  }
  void TearDown() override {
    for (TTestSocket s : {Client, Server, Listener}) CloseTestSocket(s);
  }
  quint16 Port = 0;
  TTestSocket Listener = kNoTestSocket, Client = kNoTestSocket, Server = kNoTestSocket;
};

TEST_F(TSocketWaitsTest, NothingReadyFindsNothing) {
  std::vector<TSocketWaitEntry> waits = {Asking(Client, kSocketRead), Asking(Server, kSocketRead)};
  EXPECT_EQ(WaitForSockets(waits.data(), waits.size(), 100), 0);
  for (const TSocketWaitEntry& w : waits) EXPECT_EQ(w.Found, 0u);
}

TEST_F(TSocketWaitsTest, EachSocketSaysWhatItIsReadyFor) {
  ASSERT_EQ(SendAll(Client, "x", 1), 1);
  std::vector<TSocketWaitEntry> waits = {Asking(Client, kSocketRead),
                                         Asking(Server, kSocketRead),
                                         Asking(Listener, kSocketRead)};
  EXPECT_EQ(WaitForSockets(waits.data(), waits.size(), 5000), 1);
  EXPECT_EQ(waits[0].Found, 0u) << "nothing came to the client";
  EXPECT_EQ(waits[1].Found & kSocketRead, unsigned(kSocketRead)) << "the byte came to the server";
  EXPECT_EQ(waits[2].Found, 0u) << "no connection waits at the listener";

  waits = {Asking(Client, kSocketWrite), Asking(Listener, kSocketRead)};
  EXPECT_EQ(WaitForSockets(waits.data(), waits.size(), 5000), 1);
  EXPECT_EQ(waits[0].Found & kSocketWrite, unsigned(kSocketWrite));
  EXPECT_EQ(waits[1].Found, 0u);

  const TTestSocket second = ConnectLoopback(Port);
  ASSERT_NE(second, kNoTestSocket);
  waits = {Asking(Client, kSocketRead), Asking(Listener, kSocketRead)};
  EXPECT_EQ(WaitForSockets(waits.data(), waits.size(), 5000), 1);
  EXPECT_EQ(waits[0].Found, 0u);
  EXPECT_EQ(waits[1].Found & kSocketRead, unsigned(kSocketRead)) << "a connection waits";
  CloseTestSocket(second);
}

// A client's connect waits to write (and on Windows for an exception); a
// refused one must end that wait, not leave it to its timeout.
TEST_F(TSocketWaitsTest, ARefusedConnectEndsTheWait) {
  quint16 refusing = 0;
  const TTestSocket closed = BindLoopback(refusing, false);
  ASSERT_NE(closed, kNoTestSocket);
  const TTestSocket connecting = ConnectLoopbackBegun(refusing);
  if (connecting == kNoTestSocket) {
    CloseTestSocket(closed);
    GTEST_SKIP() << "the system refused the connect at once";
  }
  std::vector<TSocketWaitEntry> waits = {Asking(Client, kSocketRead),
                                         Asking(connecting, kSocketWrite | kSocketExcept)};
  EXPECT_EQ(WaitForSockets(waits.data(), waits.size(), 10000), 1);
  EXPECT_EQ(waits[0].Found, 0u);
  EXPECT_NE(waits[1].Found, 0u);
  CloseTestSocket(connecting);
  CloseTestSocket(closed);
}

TEST_F(TSocketWaitsTest, MoreSocketsThanAWaitTakesFailAtOnce) {
  std::vector<TSocketWaitEntry> waits(kMaxSocketsPerWait + 1, Asking(Client, kSocketWrite));
  EXPECT_LT(WaitForSockets(waits.data(), waits.size(), 5000), 0);
  waits.resize(kMaxSocketsPerWait);
  EXPECT_EQ(WaitForSockets(waits.data(), waits.size(), 5000), int(kMaxSocketsPerWait))
      << "as many as it takes, the same socket each time";
}

}  // namespace
