// The ERP code lists read from ct_config.
#include "production/erp_cfg.h"
#include "services/errors.h"
#include "tests/production/production_db_fixture.h"

#include <gtest/gtest.h>

namespace {

// Checks that the raw material types and traits are read together from ct_config by one statement
// and then kept in memory. The first call to either accessor does the reading, so a test must
// insert its rows before it. Executed() then counts statements by this text, which shows whether a
// later call went to the server again.
const QString Select = QStringLiteral("select `name`=:types as for_types");

class TErpCfgDbTest : public TProductionDbTest {
 protected:
  void AddCfg(const QString& name, const QString& value, bool null = false) {
    Erp.Exec(QStringLiteral("insert into ct_config(name, value) values(%1, %2)")
                 .arg(Erp.Quote(name), null ? QStringLiteral("NULL") : Erp.Quote(value)));
  }
};

TEST_F(TErpCfgDbTest, ListsReadOnceByName) {
  AddCfg("原料类型", "A|N1\r\nB|N2\r\n");
  AddCfg("原料特性", "g|光\n");
  // Of two rows with one name the first inserted counts, so Z must not appear in the list.
  AddCfg("原料类型", "Z|second row ignored");
  TErpConfig& types = RawMaterialTypes();
  EXPECT_EQ(types.CfgName(), QStringLiteral("原料类型"));
  EXPECT_EQ(types.ValuesText(), QStringLiteral("N1\r\nN2"));
  // The code is stored as B and asked for as b: the look-up ignores case.
  EXPECT_EQ(types.ReadValue("b"), QStringLiteral("N2"));
  EXPECT_EQ(RawMaterialTraits().ValuesText(), QStringLiteral("光"));
  EXPECT_EQ(&RawMaterialTypes(), &types);
  EXPECT_EQ(Executed(Select), 1) << "both lists by one statement, once";
}

TEST_F(TErpCfgDbTest, MissingRowOrEmptyValueGivesEmptyList) {
  // The traits row exists with a NULL value while the types have no row at all; both must give an
  // empty list, not an error.
  AddCfg("原料特性", "", true);
  EXPECT_EQ(RawMaterialTypes().Count(), 0);
  EXPECT_EQ(RawMaterialTypes().ValuesText(), QString());
  EXPECT_EQ(RawMaterialTraits().Count(), 0);
  EXPECT_EQ(RawMaterialTraits().ReadValue(""), QString());
}

TEST_F(TErpCfgDbTest, DatabaseErrorLeavesNoListAndIsRetried) {
  // With the table away the select fails, and that failure must not be remembered as an empty
  // list.
  Erp.Exec("rename table ct_config to ct_config_away");
  EXPECT_THROW(RawMaterialTypes(), EQingheError);
  Erp.Exec("rename table ct_config_away to ct_config");
  AddCfg("原料类型", "A|N1");
  EXPECT_EQ(RawMaterialTypes().ValuesText(), QStringLiteral("N1"));
}

}  // namespace
