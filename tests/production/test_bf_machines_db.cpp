// The machine registry against the server: reading machines, completing it
// from the ERP, the workshop list.
#include "production/bf_machines.h"
#include "production/production_caches.h"
#include "services/errors.h"
#include "tests/production/production_db_fixture.h"

#include <gtest/gtest.h>

namespace {

// Runs the registry of covering machines against real tables. A test fills machines over App and
// ct_machine over Erp, then calls BFMachines(), which loads on first use and keeps the result
// until Restart() drops it. The load reads machines, inserts a row for an ERP machine missing
// there, and takes model and spindle count from the ERP type and the workshop from the number. The
// tests check both the objects and the stored rows, and count the inserts by the statement start
// below.
const QString MachineInsert = QStringLiteral("insert into machines(");

class TBFMachinesDbTest : public TProductionDbTest {
 protected:
  // The spindle count goes in only as text inside the j_attr JSON; the machine_spindles column is
  // derived from it by the schema, so the insert does not name it. Each arg() call fills the
  // lowest markers still open, so the calls must stay in the order of %1 to %6.
  void AddMachine(const QString& num, const QString& position, int spindles,
                  const QString& cls = QStringLiteral("包覆机"), int dispOrd = 0,
                  const QString& model = QStringLiteral("伟峰")) {
    App.Exec(QStringLiteral("insert into machines(machine_num, disp_ord, machine_class, "
                            "machine_position, machine_model, j_attr) values(%1, %2, %3, %4, %5, "
                            "'{\"spindle_count\":\"%6\"}')")
                 .arg(App.Quote(num))
                 .arg(dispOrd)
                 .arg(App.Quote(cls), App.Quote(position), App.Quote(model))
                 .arg(spindles));
  }
  void AddErp(const QString& number, const QString& type) {
    Erp.Exec(QStringLiteral("insert into ct_machine(number, type) values(%1, %2)")
                 .arg(Erp.Quote(number), Erp.Quote(type)));
  }
  // Keeps the order of the registry, so comparing the result checks the sequence as well as the
  // contents.
  QStringList Numbers() {
    QStringList out;
    for (int i = 0; i < BFMachines().Count(); ++i) out << BFMachines().At(i).MachineNum;
    return out;
  }
  // A new run: the registry is read again from the databases.
  void Restart() { ResetProductionCachesForTest(); }
};

TEST_F(TBFMachinesDbTest, ErpMachineInsertedExactlyAndFoundAgain) {
  AddErp("305", "WF288");
  // The first use loads the registry and inserts the machine. The number 305 gets the prefix BF,
  // its first digit 3 gives 三车间, and the type WF288 gives the model 伟峰 with 288 spindles.
  TBFMachine* m = BFMachines().FindByNum("BF305");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->MachinePosition, QStringLiteral("三车间"));
  EXPECT_EQ(m->MachineModel, QStringLiteral("伟峰"));
  EXPECT_EQ(m->MachineSpindles, 288);
  EXPECT_EQ(App.Rows("select machine_num, disp_ord, machine_class, machine_position, "
                     "machine_location, machine_model, j_attr, note, machine_spindles "
                     "from machines"),
            QList<QStringList>({{"BF305", "0", "包覆机", "三车间", "", "伟峰",
                                 R"({"spindle_count":"288"})", "从ERP系统自动添加", "288"}}));
  EXPECT_EQ(Executed(MachineInsert), 1);

  // The second load finds BF305 in machines, so the ERP row is no longer missing and nothing is
  // inserted. The statements are cleared first, or the insert of the first load would be counted
  // again.
  Restart();
  ClearStatements();
  ASSERT_NE(BFMachines().FindByNum("BF305"), nullptr);
  EXPECT_EQ(BFMachines().FindByNum("BF305")->MachineSpindles, 288);
  EXPECT_EQ(Executed(MachineInsert), 0);
  EXPECT_EQ(App.Count("select count(*) from machines"), 1);
}

TEST_F(TBFMachinesDbTest, ModelAndSpindlesByErpType) {
  AddErp("101", "MJ312");
  AddErp("202", "MJ288WF");
  AddErp("812", "WF256");
  // This call triggers the load that inserts all three machines; the lookups below only read the
  // kept registry.
  EXPECT_EQ(Numbers(), QStringList({"BF101", "BF202", "BF812"}));
  const TBFMachine& a = *BFMachines().FindByNum("BF101");
  EXPECT_EQ(a.MachineModel, QStringLiteral("曼尼加图"));
  EXPECT_EQ(a.MachineSpindles, 312);
  EXPECT_EQ(a.MachinePosition, QStringLiteral("一车间"));
  const TBFMachine& b = *BFMachines().FindByNum("BF202");
  EXPECT_EQ(b.MachineModel, QStringLiteral("曼尼加图"));
  EXPECT_EQ(b.MachineSpindles, 288);  // WF, but not at the start
  const TBFMachine& c = *BFMachines().FindByNum("BF812");
  EXPECT_EQ(c.MachinePosition, QString());  // 8 names no workshop
  // Comparing with QString() accepts an empty text as well as a null one, since Qt treats the two
  // as equal.
  EXPECT_EQ(App.Scalar("select machine_position from machines where machine_num='BF812'"),
            QString());
}

TEST_F(TBFMachinesDbTest, ExistingMachineNeverInsertedAgain) {
  AddMachine("BF101", "老车间", 256, "包覆机", 0, "旧型号");
  AddErp("101", "WF288");
  const TBFMachine& m = *BFMachines().FindByNum("BF101");
  EXPECT_EQ(m.MachineSpindles, 256);  // machines wins
  EXPECT_EQ(m.MachinePosition, QStringLiteral("老车间"));
  EXPECT_EQ(m.MachineModel, QStringLiteral("旧型号"));
  EXPECT_EQ(Executed(MachineInsert), 0);
}

TEST_F(TBFMachinesDbTest, DuplicateErpRowsInsertedOnce) {
  AddErp("305", "WF288");
  AddErp("305", "MJ312");
  EXPECT_EQ(Numbers(), QStringList({"BF305"}));
  // The first ERP row read wins: WF288 gives 288 spindles, and the later MJ312 for the same number
  // is passed over.
  EXPECT_EQ(BFMachines().At(0).MachineSpindles, 288);
  EXPECT_EQ(Executed(MachineInsert), 1);
  EXPECT_EQ(App.Count("select count(*) from machines"), 1);
}

TEST_F(TBFMachinesDbTest, ListOrderMachinesThenErp) {
  AddMachine("BF201", "二车间", 288);
  AddMachine("BF103", "一车间", 256);
  AddMachine("DT05", "倒筒", 60, "倒筒机");  // another class: not a covering machine
  AddErp("900", "WF288");
  AddErp("150", "WF256");
  // The rows of machines come sorted, BF103 before BF201 although it was entered later. The ERP
  // machines follow in the order they were read, 900 before 150, and are not sorted in among the
  // others during this load.
  EXPECT_EQ(Numbers(), QStringList({"BF103", "BF201", "BF900", "BF150"}));
}

TEST_F(TBFMachinesDbTest, FindByNumIsExact) {
  AddMachine("BF101", "一车间", 256);
  ASSERT_NE(BFMachines().FindByNum("BF101"), nullptr);
  // Near misses in blanks, letter case, a leading zero, the prefix and the length. A
  // case-insensitive SQL comparison would take bf101 for BF101, so the lookup must compare the
  // exact text.
  for (const char* other : {"BF101 ", "BF0101", "bf101", " BF101", "101", "BF10", ""})
    EXPECT_EQ(BFMachines().FindByNum(other), nullptr) << other;
}

// Type is an ERP type whose text after the first two characters is not a number: WF leaves
// nothing, WFabc leaves abc.
struct TBadTypeCase {
  const char* Name;
  const char* Type;
};
// GoogleTest finds this function by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TBadTypeCase& c, std::ostream* os) { *os << c.Name; }
// The database fixture is a plain test class, so the parameter comes in through WithParamInterface
// rather than TestWithParam.
class BadErpTypeTest : public TBFMachinesDbTest,
                       public ::testing::WithParamInterface<TBadTypeCase> {};

TEST_P(BadErpTypeTest, ConversionErrorRegistryAbsentRetriedWithoutSecondInsert) {
  AddErp("305", GetParam().Type);
  EXPECT_THROW(BFMachines(), EConvertError);
  // The insert was committed before the conversion failed.
  EXPECT_EQ(App.Count("select count(*) from machines where machine_num='BF305'"), 1);
  EXPECT_EQ(Executed(MachineInsert), 1);
  // The registry was not kept: the next use reads machines again and finds
  // the row (with no spindle count the schema can derive).
  TBFMachines& list = BFMachines();
  // BF305 now stands in machines, so its ERP type is not converted again and the same bad text no
  // longer throws.
  ASSERT_NE(list.FindByNum("BF305"), nullptr);
  EXPECT_EQ(list.FindByNum("BF305")->MachineSpindles, 0);
  EXPECT_EQ(Executed(MachineInsert), 1);
}

// GoogleTest builds the test names from these, so each Name must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BadErpTypeTest,
                         ::testing::Values(TBadTypeCase{"TwoCharacters", "WF"},
                                           TBadTypeCase{"Empty", ""},
                                           TBadTypeCase{"Letters", "WFabc"},
                                           TBadTypeCase{"Quote", "WF\"8"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// No third digit is required: WF28 is read as 28 spindles.
TEST_F(TBFMachinesDbTest, ShortButNumericTypeIsAccepted) {
  AddErp("305", "WF28");
  EXPECT_EQ(BFMachines().FindByNum("BF305")->MachineSpindles, 28);
}

TEST_F(TBFMachinesDbTest, DatabaseErrorLeavesNoRegistry) {
  // Takes the ERP table away so that the load fails half way. EXPECT_THROW lets the test go on
  // after a failure, so the table gets its name back either way.
  Erp.Exec("rename table ct_machine to ct_machine_away");
  EXPECT_THROW(BFMachines(), EQingheError);
  Erp.Exec("rename table ct_machine_away to ct_machine");
  AddErp("101", "WF256");
  // Passes only if the failed load left nothing behind; a kept empty registry would give an empty
  // list here.
  EXPECT_EQ(Numbers(), QStringList({"BF101"}));
}

// DT01 has the lowest disp_ord and would put its workshop first, but it is of another class and is
// left out. BF101 and BF102 share 一车间, which is listed once.
TEST_F(TBFMachinesDbTest, MachinePositionsDistinctInDisplayOrder) {
  AddMachine("BF301", "三车间", 256, "包覆机", 2);
  AddMachine("BF101", "一车间", 256, "包覆机", 1);
  AddMachine("BF102", "一车间", 256, "包覆机", 1);
  AddMachine("BF201", "二车间", 256, "包覆机", 1);
  AddMachine("DT01", "倒筒车间", 60, "倒筒机", 0);
  QStringList target{"old entry"};
  ListMachinePositions(target);
  EXPECT_EQ(target, QStringList({"一车间", "二车间", "三车间"}));
}

// A workshop comes where its first machine comes in display order (disp_ord,
// then number), however its machines were entered. MySQL refuses DISTINCT
// with an order on columns it does not list; MariaDB takes it and sorts by
// whichever machine of a workshop it met first.
TEST_F(TBFMachinesDbTest, MachinePositionsInTheOrderOfTheirFirstMachines) {
  // In the second case the display order is BF100 (0), BF109 (0), BF201 (1). BF100 belongs to 二车间,
  // so that workshop leads although BF109 was entered first. In the third, BF105 leads with
  // disp_ord 0 over BF100 with 1, although its number is higher.
  const struct {
    const char* Name;
    QList<std::tuple<QString, QString, int>> Machines;  // number, workshop, disp_ord
    QStringList Expected;
  } cases[] = {
      {"first_machine_entered_last",
       {{"BF303", "二车间", 0}, {"BF202", "一车间", 0}, {"BF101", "二车间", 0}},
       {"二车间", "一车间"}},
      {"display_order_before_number",
       {{"BF109", "一车间", 0}, {"BF201", "二车间", 1}, {"BF100", "二车间", 0}},
       {"二车间", "一车间"}},
      {"a_later_machine_does_not_move_it",
       {{"BF105", "二车间", 0}, {"BF100", "一车间", 1}, {"BF101", "二车间", 2}},
       {"二车间", "一车间"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // SetUp() runs once for the whole test, so the machines of the previous case have to be
    // removed here. The kept registry needs no reset, as the workshop list follows the table on
    // each call.
    App.Exec("delete from machines");
    for (const auto& [num, workshop, dispOrd] : c.Machines)
      AddMachine(num, workshop, 256, "包覆机", dispOrd);
    QStringList target;
    ListMachinePositions(target);
    EXPECT_EQ(target, c.Expected);
  }
}

TEST_F(TBFMachinesDbTest, MachinePositionsEmptiedWithoutRows) {
  // The old entry proves that the target is cleared even when there is nothing to put in.
  QStringList target{"old entry"};
  ListMachinePositions(target);
  EXPECT_TRUE(target.isEmpty());
}

}  // namespace
