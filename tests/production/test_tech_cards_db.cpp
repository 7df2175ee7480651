// The card collection against the server: the dictionary, look-ups and their
// statements, the registration of undefined codes.
#include "db/database_error.h"
#include "production/tech_cards.h"
#include "tests/production/production_db_fixture.h"

#include <mysql.h>

#include <gtest/gtest.h>

namespace {

const QString ByBatch = QStringLiteral("select * from ct_technology where batch_num=:CyNo");
const QString ById = QStringLiteral("select * from ct_technology where id=:TechID");
const QString DictInsert = QStringLiteral("insert into db_dict(table_name,field_name,remark)");

class TTechCardsDbTest : public TProductionDbTest {
 protected:
  void AddCard(int id, const QString& batch, const QString& json) {
    Erp.Exec(QStringLiteral("insert into ct_technology(id, number, spec, batch_num, updated_at, "
                            "author, parameters_json) values(%1, %2, '20D/70D', %3, 1700000000, "
                            "'张三', %4)")
                 .arg(id)
                 .arg(Erp.Quote(QStringLiteral("GY-%1").arg(id)), Erp.Quote(batch), Erp.Quote(json)));
  }
  void AddDict(int ord, const QString& field, const QString& type, const QString& pick = "",
               int autoFilled = 0, const QString& table = "ct_technology") {
    App.Exec(QStringLiteral("insert into db_dict(table_name, field_name, field_caption, "
                            "data_type, picklist, ord, auto_filled) values(%1, %2, %3, %4, %5, "
                            "%6, %7)")
                 .arg(App.Quote(table), App.Quote(field), App.Quote("cap " + field),
                      App.Quote(type), App.Quote(pick))
                 .arg(ord)
                 .arg(autoFilled));
  }
  // The observer sees committed rows only: a registration is there as soon
  // as the look-up that made it has returned.
  QList<QStringList> UndefinedRows() {
    return App.Rows("select table_name, field_name, remark, ord from db_dict where "
                    "remark='<未定义>' order by id");
  }
};

TEST_F(TTechCardsDbTest, DictionaryLoadedInOrder) {
  AddDict(3, "parameters_json.p294", "枚举", "0,1,2", 1);
  AddDict(1, "number", "");
  AddDict(2, "parameters_json.p27", "文字", "a,b");
  AddDict(0, "other_table_field", "布尔", "", 0, "ct_machine");  // not ours, never typed
  TTechCards& cards = TechCards();
  ASSERT_EQ(cards.ParamDefs.Count(), 3);
  EXPECT_EQ(cards.ParamDefs.At(0).FieldName, QStringLiteral("number"));
  EXPECT_EQ(cards.ParamDefs.At(0).FieldCaption, QStringLiteral("cap number"));
  EXPECT_EQ(cards.ParamDefs.At(0).ParamType, tcptStr);
  EXPECT_EQ(cards.ParamDefs.At(1).DataType, QStringLiteral("文字:a,b"));
  EXPECT_TRUE(cards.ParamDefs.At(1).PickList.isEmpty());
  const TTechCardParamDef& e = cards.ParamDefs.At(2);
  EXPECT_EQ(e.Ord, 3);
  EXPECT_EQ(e.ParamType, tcptEnum);
  EXPECT_EQ(e.DataType, QStringLiteral("枚举"));
  EXPECT_EQ(e.PickList, QStringLiteral("0,1,2"));
  EXPECT_TRUE(e.AutoFilled);
  EXPECT_EQ(&TechCards(), &cards);
  EXPECT_EQ(Executed("select * from db_dict"), 1);
}

TEST_F(TTechCardsDbTest, UnknownTypeLeavesNoCollectionAndIsRetried) {
  AddDict(1, "number", "");
  AddDict(2, "p9", " 布尔 ");
  try {
    TechCards();
    ADD_FAILURE() << "created";
  } catch (const ETechCardException& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("未知的参数类型：布尔"));
  }
  App.Exec("update db_dict set data_type='整数' where field_name='p9'");
  TTechCards& cards = TechCards();
  EXPECT_EQ(cards.ParamDefs.Count(), 2);
  EXPECT_EQ(cards.ParamDefs.At(1).ParamType, tcptInt);
  EXPECT_EQ(Executed("select * from db_dict"), 2);
}

TEST_F(TTechCardsDbTest, CardParametersFromColumnsAndJsonSorted) {
  AddDict(30, "parameters_json.p27", "");
  AddDict(20, "batch_num", "");
  AddDict(10, "id", "整数");
  AddCard(57, "K1234", R"({"p27":"20D","p302":1,"p294":"1"})");
  TTechCard* card = TechCards().FindById(57);
  ASSERT_NE(card, nullptr);
  QStringList codes;
  for (const auto& p : card->Params) codes << p->Def->FieldName + "=" + p->Value;
  EXPECT_EQ(codes, QStringList({"number=GY-57", "spec=20D/70D", "updated_at=1700000000",
                                "author=张三", "parameters_json.p302=1",
                                "parameters_json.p294=1", "id=57", "batch_num=K1234",
                                "parameters_json.p27=20D"}));
  EXPECT_FALSE(card->NoTwist);  // p302 is the number 1, not the text
  EXPECT_EQ(card->BatchNum, QStringLiteral("K1234"));
  EXPECT_EQ(card->UpdatedAt, 1700000000);
  EXPECT_TRUE(card->IsSingleTwist());
}

// A batch number is asked for every time (its card may have changed in the
// ERP); the card is built once while its row stays the same. An id the
// cache holds is answered from it.
TEST_F(TTechCardsDbTest, RepeatedBatchNumberAskedEveryTimeBuiltOnce) {
  AddCard(1, "K1", R"({"p302":"1"})");
  TTechCards& cards = TechCards();
  ClearStatements();
  TTechCard* first = cards.FindByBatchNum("K1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cards.FindByBatchNum("K1"), first);
  EXPECT_EQ(cards.FindById(1), first);  // the cache answers by id
  EXPECT_EQ(Executed(ByBatch), 2);
  EXPECT_EQ(Executed(ById), 0);
  EXPECT_EQ(cards.Count(), 1);

  EXPECT_EQ(cards.FindByBatchNum("K404"), nullptr);
  EXPECT_EQ(cards.FindByBatchNum("K404"), nullptr);
  EXPECT_EQ(cards.FindById(404), nullptr);
  EXPECT_EQ(cards.FindById(404), nullptr);
  EXPECT_EQ(Executed(ByBatch), 4);
  EXPECT_EQ(Executed(ById), 2);
  EXPECT_EQ(cards.Count(), 1);

  // Exact text: another spelling is another look-up (which the server's
  // collation may answer with the same row, the same card).
  EXPECT_EQ(cards.FindByBatchNum("k1"), first);
  EXPECT_EQ(Executed(ByBatch), 5);
}

// A card edited in the ERP is built again from its row, in place of the old
// one; a deleted one is found no more, by batch or by its current version.
TEST_F(TTechCardsDbTest, EditedCardIsBuiltAgainDeletedIsGone) {
  AddCard(7, "K7", R"({"p302":"1"})");
  TTechCards& cards = TechCards();
  TTechCard* before = cards.FindByBatchNum("K7");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->RowUpdatedAt, QStringLiteral("1700000000"));
  EXPECT_EQ(cards.FindCurrent(7, "1700000000"), before);
  ClearStatements();
  EXPECT_EQ(cards.FindCurrent(7, "1700000000"), before);
  EXPECT_EQ(Executed(ById), 0) << "the version asked for is the cached one";

  Erp.Exec("update ct_technology set spec='30D/75D', batch_num='K8', updated_at=1700000100 "
           "where id=7");
  TTechCard* edited = cards.FindCurrent(7, "1700000100");
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->Spec, QStringLiteral("30D/75D"));
  EXPECT_EQ(edited->BatchNum, QStringLiteral("K8"));
  EXPECT_EQ(Executed(ById), 1);
  EXPECT_EQ(cards.Count(), 1) << "in place of the old build";
  EXPECT_EQ(cards.FindByBatchNum("K7"), nullptr) << "no card has that batch any more";
  EXPECT_EQ(cards.FindByBatchNum("K8"), edited);

  Erp.Exec("update ct_technology set spec='40D/75D', updated_at=1700000200 where id=7");
  TTechCard* again = cards.FindByBatchNum("K8");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Spec, QStringLiteral("40D/75D"));
  EXPECT_EQ(cards.Count(), 1);

  Erp.Exec("delete from ct_technology where id=7");
  EXPECT_EQ(cards.FindByBatchNum("K8"), nullptr);
  EXPECT_EQ(cards.FindCurrent(7, "1700000300"), nullptr);
  EXPECT_EQ(cards.Count(), 0);
  EXPECT_EQ(cards.FindById(7), nullptr);
}

TEST_F(TTechCardsDbTest, FirstRowOfSeveralWins) {
  AddCard(5, "DUP", R"({"p32":"first"})");
  AddCard(6, "DUP", R"({"p32":"second"})");
  TTechCard* card = TechCards().FindByBatchNum("DUP");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->P32, QStringLiteral("first"));
}

TEST_F(TTechCardsDbTest, UndefinedMemberRegisteredOnceForTwoCards) {
  AddDict(1, "id", "整数");
  AddDict(2, "number", "");
  AddDict(3, "spec", "");
  AddDict(4, "batch_num", "");
  AddDict(5, "updated_at", "");
  AddDict(6, "author", "");
  AddCard(1, "K1", R"({"pnew":"a"})");
  AddCard(2, "K2", R"({"pnew":"b"})");
  TTechCards& cards = TechCards();
  ASSERT_NE(cards.FindByBatchNum("K1"), nullptr);
  ASSERT_NE(cards.FindByBatchNum("K2"), nullptr);
  EXPECT_EQ(Executed(DictInsert), 1);
  EXPECT_EQ(UndefinedRows(),
            QList<QStringList>({{"ct_technology", "parameters_json.pnew", "<未定义>", "0"}}));
  // The later card's parameter points at the same definition.
  EXPECT_EQ(cards.At(0).Params.front()->Def, cards.At(1).Params.front()->Def);
}

TEST_F(TTechCardsDbTest, MemberNamesStoredLiterally) {
  const QString names[] = {"it's", "back\\slash", "quote\\'); drop table db_dict; -- ", "双引号\"",
                           "%_"};
  QString json = "{";
  for (const QString& n : names) {
    QString escaped = n;
    escaped.replace("\\", "\\\\").replace("\"", "\\\"");
    if (json.size() > 1) json += ",";
    json += "\"" + escaped + "\":\"v\"";
  }
  json += "}";
  for (const char* column : {"id", "number", "spec", "batch_num", "updated_at", "author"})
    AddDict(1, column, "");
  AddCard(9, "K9", json);
  ASSERT_NE(TechCards().FindById(9), nullptr);
  QList<QStringList> expected;
  for (const QString& n : names) expected << QStringList{"ct_technology", "parameters_json." + n, "<未定义>", "0"};
  EXPECT_EQ(UndefinedRows(), expected);
  EXPECT_EQ(App.Count("select count(*) from information_schema.tables where "
                      "table_schema='vlk_work' and table_name='db_dict'"),
            1);
}

TEST_F(TTechCardsDbTest, RegistrationIsCommittedWhenMadeOnTheApplicationConnection) {
  AddCard(3, "K3", R"({})");
  ASSERT_NE(TechCards().FindById(3), nullptr);
  EXPECT_EQ(Executed(DictInsert), 1);
  EXPECT_FALSE(Dm->AppDBTran.Active()) << "sent directly and committed at once";
  EXPECT_EQ(App.Count("select count(*) from db_dict where remark='<未定义>'"), 6)
      << "the six columns of the card's row, committed";
  // A lost connection or a killed program no longer takes them along.
  App.Exec("KILL CONNECTION " + QString::number(mysql_thread_id(Dm->AppDB.Handle())));
  EXPECT_EQ(App.Count("select count(*) from db_dict where remark='<未定义>'"), 6);
}

// The program cannot tell whether a registration whose connection died went
// through: it sends it again on the connection opened anew, and the codes
// that are there by then are not added twice. Here the registration "went
// through" (the observer stored the same rows) and the connection died
// before the answer came back.
TEST_F(TTechCardsDbTest, CodesOfACommitWithUnknownOutcomeAreNotRegisteredTwice) {
  for (const char* column : {"id", "number", "spec", "batch_num", "updated_at", "author"})
    AddDict(1, column, "");
  AddCard(13, "K13", R"({"pa":"1","pb":"2"})");
  TTechCards& cards = TechCards();
  bool lostOnce = false;
  auto record = Dm->DebugLogSink;
  Dm->DebugLogSink = [&, record](const QString& text) {
    record(text);
    if (lostOnce || !text.endsWith(QStringLiteral("[Commit] AppDBTran"))) return;
    lostOnce = true;
    // The program's transaction goes first: until it is gone its reads of
    // db_dict keep others from writing there.
    App.Exec("KILL CONNECTION " + QString::number(mysql_thread_id(Dm->AppDB.Handle())));
    App.Exec("insert into db_dict(table_name, field_name, remark) values "
             "('ct_technology', 'parameters_json.pa', '<未定义>'), "
             "('ct_technology', 'parameters_json.pb', '<未定义>')");
  };
  ASSERT_NE(cards.FindById(13), nullptr) << "sent again on a new connection";
  ASSERT_TRUE(lostOnce);
  ASSERT_EQ(cards.Count(), 1);
  // A card met later with one more new code: the old ones are not added
  // again, the new one is.
  AddCard(14, "K14", R"({"pa":"1","pc":"3"})");
  ASSERT_NE(cards.FindById(13), nullptr);
  ASSERT_NE(cards.FindById(14), nullptr);
  EXPECT_EQ(App.Scalar("select group_concat(concat(field_name, ' x', n) order by field_name) "
                       "from (select field_name, count(*) as n from db_dict where "
                       "remark='<未定义>' and field_name like 'parameters_json.%' "
                       "group by field_name) as t")
                .toStdString(),
            "parameters_json.pa x1,parameters_json.pb x1,parameters_json.pc x1");
  EXPECT_FALSE(Dm->AppDBTran.Active());
}

// A code is the same code only byte for byte, as the program finds it: one
// that differs in case or trailing blanks is a code of its own.
TEST_F(TTechCardsDbTest, RegistrationComparesCodesExactly) {
  for (const char* column : {"id", "number", "spec", "batch_num", "updated_at", "author"})
    AddDict(1, column, "");
  TTechCards& cards = TechCards();
  // Rows the program has not loaded, as another desk may have added them.
  AddDict(2, "parameters_json.PA", "");
  AddDict(3, "parameters_json.pb", "");
  AddCard(15, "K15", R"({"pa":"1","pb ":"2"})");
  ASSERT_NE(cards.FindById(15), nullptr);
  EXPECT_EQ(UndefinedRows(),
            QList<QStringList>({{"ct_technology", "parameters_json.pa", "<未定义>", "0"},
                                {"ct_technology", "parameters_json.pb ", "<未定义>", "0"}}));
}

TEST_F(TTechCardsDbTest, ManyNewMembersOfACardAreOneStatementAndOneCommit) {
  QString json = "{";
  for (int i = 0; i < 500; ++i) json += QString("%1\"m%2\":\"v\"").arg(i ? "," : "").arg(i);
  json += "}";
  for (const char* column : {"id", "number", "spec", "batch_num", "updated_at", "author"})
    AddDict(1, column, "");
  AddCard(11, "K11", json);
  TTechCards& cards = TechCards();
  ClearStatements();
  ASSERT_NE(cards.FindById(11), nullptr);
  EXPECT_EQ(Executed(DictInsert), 1);
  EXPECT_FALSE(Dm->AppDBTran.Active());
  EXPECT_EQ(App.Count("select count(*) from db_dict where remark='<未定义>' and "
                      "field_name like 'parameters_json.m%'"),
            500);
  EXPECT_EQ(App.Scalar("select field_name from db_dict where remark='<未定义>' order by id "
                       "limit 1"),
            "parameters_json.m0")
      << "in the order met";
}

TEST_F(TTechCardsDbTest, TooLongMemberNameFailsTheCardOnce) {
  for (const char* column : {"id", "number", "spec", "batch_num", "updated_at", "author"})
    AddDict(1, column, "");
  const QString name(200, 'n');  // field_name holds 128 characters
  AddCard(4, "K4", "{\"" + name + "\":\"v\"}");
  EXPECT_THROW(TechCards().FindById(4), EDatabaseError);
  EXPECT_EQ(TechCards().Count(), 0);
  // The code is defined for the run now; the card builds without a second try.
  TTechCard* card = TechCards().FindById(4);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(Executed(DictInsert), 1);
}

TEST_F(TTechCardsDbTest, BadJsonCardIsNotCached) {
  AddCard(7, "K7", "[1,2]");
  AddCard(8, "K8", "");
  EXPECT_THROW(TechCards().FindById(7), ETechCardException);
  EXPECT_THROW(TechCards().FindByBatchNum("K8"), ETechCardException);
  EXPECT_EQ(TechCards().Count(), 0);
  ClearStatements();
  EXPECT_THROW(TechCards().FindById(7), ETechCardException);
  EXPECT_EQ(Executed(ById), 1);
}

TEST_F(TTechCardsDbTest, SidesTakeNamesFromTheErpLists) {
  Erp.Exec("insert into ct_config(name, value) values('原料类型', 'A|锦纶6\r\nB|锦纶66'), "
           "('原料特性', 'b|半光\nf|全光')");
  AddCard(12, "K12", R"({"p294":"1","p303":"b","p304":"F","p300":"2","p305":"X","p306":"b"})");
  TTechCard* card = TechCards().FindById(12);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->GetYarn(0)->MaterialType, QStringLiteral("锦纶66"));
  EXPECT_EQ(card->GetYarn(0)->MaterialTrait, QStringLiteral("全光"));
  EXPECT_EQ(card->GetYarn(1)->MaterialType, QString());
  EXPECT_EQ(card->GetYarn(1)->MaterialTrait, QStringLiteral("半光"));
  EXPECT_EQ(Executed("select `name`=:types as for_types"), 1);  // both lists, by one statement, once
}

}  // namespace
