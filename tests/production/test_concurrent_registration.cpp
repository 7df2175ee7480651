// Desks that start at the same moment register the same missing machines
// and dictionary codes: twenty connections run the same registration at
// once, and each machine and each code ends up in its table once.
#include "db/database_error.h"
#include "db/thread_connections.h"
#include "production/bf_machines.h"
#include "production/tech_cards.h"
#include "services/errors.h"
#include "tests/production/production_db_fixture.h"
#include "tests/support/start_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kDesks = 20;
// Each round starts from empty tables; a race lost once in a while on a
// quiet machine still shows within a few rounds.
constexpr int kRounds = 5;

class TConcurrentRegistrationTest : public TProductionDbTest {
 protected:
  // Runs work on kDesks threads, each with connections of its own (as
  // separate desks have), released together; returns the errors raised.
  QStringList RunTogether(const std::function<void()>& work) {
    TStartLine start(kDesks);
    std::mutex mutex;
    QStringList errors;
    std::vector<std::thread> desks;
    for (int i = 0; i < kDesks; ++i)
      desks.emplace_back([&] {
        try {
          TThreadConnections own(*Dm);
          own.OpenAndInstall();
          start.ArriveAndWait();
          work();
        } catch (const std::exception& e) {
          std::lock_guard lock(mutex);
          errors << ErrorText(e);
        }
      });
    for (std::thread& t : desks) t.join();
    return errors;
  }
};

TEST_F(TConcurrentRegistrationTest, MissingMachinesAreInsertedOnceByDesksStartingTogether) {
  for (int i = 0; i < 10; ++i)
    Erp.Exec(QStringLiteral("insert into ct_machine(number, type) values('%1', 'WF288')").arg(901 + i));
  for (int round = 0; round < kRounds; ++round) {
    App.Exec("delete from machines");
    std::mutex mutex;
    QList<int> counts;
    const QStringList errors = RunTogether([&] {
      TBFMachines list;
      list.Load();
      std::lock_guard lock(mutex);
      counts << list.Count();
    });
    ASSERT_TRUE(errors.isEmpty()) << "round " << round << ": " << errors.join('\n').toStdString();
    EXPECT_EQ(App.Count("select count(*) from machines"), 10) << "round " << round;
    EXPECT_EQ(App.Count("select count(distinct machine_num) from machines"), 10) << "round " << round;
    // Every desk's registry holds each machine once, whoever inserted it.
    EXPECT_EQ(counts, QList<int>(kDesks, 10)) << "round " << round;
  }
}

TEST_F(TConcurrentRegistrationTest, NewDictionaryCodesAreRegisteredOnceByDesksStartingTogether) {
  const QStringList codes = {"p9001", "p9002", "parameters_json.p9003", "P9001"};
  for (int round = 0; round < kRounds; ++round) {
    App.Exec("delete from db_dict");
    const QStringList errors = RunTogether([&] { TTechCards::RegisterUndefinedCodes(codes); });
    ASSERT_TRUE(errors.isEmpty()) << "round " << round << ": " << errors.join('\n').toStdString();
    EXPECT_EQ(App.Rows("select min(field_name), count(*) from db_dict group by "
                       "cast(field_name as binary) order by min(id)"),
              QList<QStringList>({{"p9001", "1"}, {"p9002", "1"}, {"parameters_json.p9003", "1"},
                                  {"P9001", "1"}}))
        << "round " << round;
  }
}

// A desk that holds the lock and never lets go (stopped, hung): the others
// wait for it no longer than their connection's timeout allows, insert
// nothing meanwhile, say why, and register once the lock is free.
TEST_F(TConcurrentRegistrationTest, ALockHeldElsewhereFailsTheLoadWithoutAnInsertUntilFreed) {
  Erp.Exec("insert into ct_machine(number, type) values('901', 'WF288')");
  TTestDbConnection holder(QStringLiteral("vlk_work"));
  ASSERT_EQ(holder.Scalar("select get_lock(concat('qinghe.', database(), '.machines'), 0)"), "1");
  TBFMachines list;
  try {
    list.Load();
    ADD_FAILURE() << "loaded while another desk held the lock";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.Message().contains("其他电脑正在登记")) << e.Message().toStdString();
    EXPECT_FALSE(e.ConnectionFailed());
  }
  EXPECT_EQ(App.Count("select count(*) from machines"), 0);
  EXPECT_TRUE(Dm->AppDB.Connected()) << "the wait ends before the connection's timeout";
  holder.Exec("do release_lock(concat('qinghe.', database(), '.machines'))");
  list.Load();
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(App.Count("select count(*) from machines"), 1);
}

}  // namespace
