// The order in which a name's addresses are tried: the families take turns,
// the resolver's first choice first.
#include "db/connect_race.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the addresses as the resolver lists them, and the exact order expected
// back. Case labels the row in a failure message.
struct TOrderCase {
  const char* Case;
  QStringList Resolved;
  QStringList Tried;
};

TEST(TConnectOrder, FamiliesTakeTurnsBeginningWithTheResolversFirst) {
  const TOrderCase cases[] = {
      {"none", {}, {}},
      {"one_address", {"10.0.0.1"}, {"10.0.0.1"}},
      {"ipv4_only", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
      {"ipv6_only", {"2001:db8::1", "2001:db8::2"}, {"2001:db8::1", "2001:db8::2"}},
      {"ipv6_then_ipv4", {"2001:db8::1", "10.0.0.1"}, {"2001:db8::1", "10.0.0.1"}},
      {"ipv4_then_ipv6", {"10.0.0.1", "2001:db8::1"}, {"10.0.0.1", "2001:db8::1"}},
      {"two_of_each_grouped",
       {"2001:db8::1", "2001:db8::2", "10.0.0.1", "10.0.0.2"},
       {"2001:db8::1", "10.0.0.1", "2001:db8::2", "10.0.0.2"}},
      {"ipv4_first_of_many_ipv6",
       {"10.0.0.1", "2001:db8::1", "2001:db8::2", "2001:db8::3"},
       {"10.0.0.1", "2001:db8::1", "2001:db8::2", "2001:db8::3"}},
      {"ipv6_first_then_many_ipv4",
       {"2001:db8::1", "10.0.0.1", "10.0.0.2", "10.0.0.3"},
       {"2001:db8::1", "10.0.0.1", "10.0.0.2", "10.0.0.3"}},
      {"mixed_keeps_each_familys_order",
       {"2001:db8::9", "10.0.0.9", "2001:db8::1", "2001:db8::5", "10.0.0.1"},
       {"2001:db8::9", "10.0.0.9", "2001:db8::1", "10.0.0.1", "2001:db8::5"}},
      {"scoped_ipv6_is_ipv6",
       {"fe80::1%eth0", "fe80::2%eth0", "192.168.1.5"},
       {"fe80::1%eth0", "192.168.1.5", "fe80::2%eth0"}},
      {"ipv4_mapped_ipv6_is_ipv6",
       {"::ffff:10.0.0.1", "::1", "127.0.0.1"},
       {"::ffff:10.0.0.1", "127.0.0.1", "::1"}},
  };
  for (const TOrderCase& c : cases) {
    SCOPED_TRACE(c.Case);
    // Compares whole lists, so a lost, repeated or misplaced address fails the row, and the rows
    // after it still run.
    EXPECT_EQ(InterleavedAddresses(c.Resolved), c.Tried);
  }
}

}  // namespace
