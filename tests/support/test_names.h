#pragma once

#include <QString>
#include <QtGlobal>

// Host names of the tests' own name server (test_name_server.cpp), which
// tests/support/private_names.sh runs for a test program, as root, with a
// private resolv.conf that names it alone. Any other name of the zone
// qinghe.test does not exist.
namespace TestNames {
// The name server answers "server failure", as one does whose upstream is
// away.
inline const QString ServFail = QStringLiteral("servfail.qinghe.test");
// The name server never answers.
inline const QString Silent = QStringLiteral("silent.qinghe.test");
// 127.0.0.1, but only after 3 seconds.
inline const QString Slow = QStringLiteral("slow.qinghe.test");
// 127.0.0.1 at once; a name the test server's certificate does not carry.
inline const QString Db = QStringLiteral("db.qinghe.test");
// ::1 and 127.0.0.1, in this order by the resolver's rules: the test server
// listens on 127.0.0.1 only, so its first address refuses.
inline const QString Two = QStringLiteral("two.qinghe.test");
// In the network of tests/support/private_network.sh (see FarNetwork), in
// the resolver's order there: 2001:db8:53::3, which loses every packet,
// then 10.53.0.6 on the far side.
inline const QString DeadIpv6First = QStringLiteral("dead-ipv6-first.qinghe.test");
// There: 10.53.0.3, which loses every packet, then 10.53.0.6.
inline const QString DeadIpv4First = QStringLiteral("dead-ipv4-first.qinghe.test");
// There: 2001:db8:53::3 and 10.53.0.3, both losing every packet.
inline const QString AllDead = QStringLiteral("all-dead.qinghe.test");
// A name of the zone that does not exist.
inline const QString NoSuch = QStringLiteral("nosuch.qinghe.test");

// The name server runs for this test program.
inline bool Served() { return !qEnvironmentVariableIsEmpty("QINGHE_TEST_NAME_SERVER"); }
// The file to enter the far side of the tests' own network by (setns), when
// the test program runs in it; else empty.
inline QString FarNetwork() { return qEnvironmentVariable("QINGHE_TEST_FAR_NETWORK"); }
inline const char* NotServed() {
  return "no name server of the tests' own in this run (tests/support/private_names.sh needs "
         "root and unshare)";
}
}  // namespace TestNames
