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
// A name of the zone that does not exist.
inline const QString NoSuch = QStringLiteral("nosuch.qinghe.test");

// The name server runs for this test program.
inline bool Served() { return !qEnvironmentVariableIsEmpty("QINGHE_TEST_NAME_SERVER"); }
inline const char* NotServed() {
  return "no name server of the tests' own in this run (tests/support/private_names.sh needs "
         "root and unshare)";
}
}  // namespace TestNames
