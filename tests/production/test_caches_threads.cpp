// The connecting thread and the user-interface thread asking for the caches
// at the same moment: each is built once and nobody sees it half built.
#include "db/thread_connections.h"
#include "production/bf_machines.h"
#include "production/production_caches.h"
#include "production/tech_cards.h"
#include "tests/production/production_db_fixture.h"
#include "tests/support/start_line.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class TCachesThreadsTest : public TProductionDbTest {};

TEST_F(TCachesThreadsTest, ConcurrentFirstUseBuildsOnce) {
  for (int i = 0; i < 20; ++i)
    Erp.Exec(
        QStringLiteral("insert into ct_machine(number, type) values('%1', 'WF288')").arg(100 + i));
  App.Exec(
      "insert into db_dict(table_name, field_name, data_type, ord) "
      "values('ct_technology', 'number', '文字', 1)");
  constexpr int Rounds = 5;
  for (int round = 0; round < Rounds; ++round) {
    ResetProductionCachesForTest();
    ClearStatements();
    TStartLine start;
    TBFMachines* workerMachines = nullptr;
    TTechCards* workerCards = nullptr;
    int workerDefs = -1;
    std::thread worker([&] {
      // As the connecting thread does: connections of its own.
      TThreadConnections own(*Dm);
      own.OpenAndInstall();
      start.ArriveAndWait();
      workerMachines = &BFMachines();
      workerCards = &TechCards();
      workerDefs = workerCards->ParamDefs.Count();
    });
    start.ArriveAndWait();
    TBFMachines* mainMachines = &BFMachines();
    int mainCount = mainMachines->Count();
    TTechCards* mainCards = &TechCards();
    int mainDefs = mainCards->ParamDefs.Count();
    worker.join();

    EXPECT_EQ(workerMachines, mainMachines);
    EXPECT_EQ(workerCards, mainCards);
    EXPECT_EQ(mainCount, 20);  // never seen half loaded
    EXPECT_EQ(mainDefs, 1);
    EXPECT_EQ(workerDefs, 1);
    // Built once: one read of the ERP's machines (machines itself is read
    // again under the lock when some are missing).
    EXPECT_EQ(Executed("select concat('BF', number)"), 1) << "round " << round;
    EXPECT_EQ(Executed("select * from db_dict"), 1) << "round " << round;
  }
  // Only the first round inserted the ERP machines.
  EXPECT_EQ(App.Count("select count(*) from machines"), 20);
}

}  // namespace
