// Parameter definitions: the dictionary's type texts and definition texts.
#include "production/tech_card_param_def.h"

#include "db/database_error.h"
#include "production/tech_card_param_defs.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Follows a parameter definition from text to registration. Type texts and definition texts are
// parsed case by case from tables, then the collection is filled from dictionary rows and searched
// by code. A code without a definition gets one on FindOrAdd and waits until RegisterPendingCodes
// hands the waiting codes to the callback in one list. The last tests fix which failures of that
// callback keep the codes waiting for another try.
struct TTypeCase {
  const char* Name;
  QString Text;
  TParamType Type;
  QString DataType;
  QString PickList;
};

// GoogleTest finds this by the argument's type and prints the case name in place of the raw bytes
// of the struct.
void PrintTo(const TTypeCase& c, std::ostream* os) { *os << c.Name; }

class TypeTextTest : public ::testing::TestWithParam<TTypeCase> {};

TEST_P(TypeTextTest, Matches) {
  const TTypeCase& c = GetParam();
  TTechCardParamDef def;
  // Filled beforehand to show that SetDataType replaces an earlier pick list even when the new
  // type has none.
  def.PickList = QStringLiteral("left over");
  def.SetDataType(c.Text);
  EXPECT_EQ(def.ParamType, c.Type);
  EXPECT_EQ(def.DataType, c.DataType);
  EXPECT_EQ(def.PickList, c.PickList);
}

// Only enum and map split at their first colon into type name and pick list, so 枚举:a:b gives 枚举
// and a:b. For the other types a text with a colon stays whole in DataType and the pick list is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Table, TypeTextTest,
    ::testing::Values(
        TTypeCase{"Empty", "", tcptStr, "文字", ""},
        TTypeCase{"Blanks", " \t\r\n", tcptStr, "文字", ""},
        TTypeCase{"Text", "文字", tcptStr, "文字", ""},
        TTypeCase{"TextTrimmed", "  文字\t", tcptStr, "文字", ""},
        TTypeCase{"Int", "整数", tcptInt, "整数", ""},
        TTypeCase{"Float", "浮点数", tcptFloat, "浮点数", ""},
        TTypeCase{"Percent", "百分比", tcptPercent, "百分比", ""},
        TTypeCase{"DateTime", "日期时间", tcptDateTime, "日期时间", ""},
        TTypeCase{"Date", "日期", tcptDate, "日期", ""},
        TTypeCase{"Time", "时间", tcptTime, "时间", ""},
        TTypeCase{"Timestamp", "时间戳", tcptTimestamp, "时间戳", ""},
        TTypeCase{"EnumWithList", "枚举:a,b", tcptEnum, "枚举", "a,b"},
        TTypeCase{"EnumBare", "枚举", tcptEnum, "枚举", ""},
        TTypeCase{"EnumListWithColon", "枚举:a:b", tcptEnum, "枚举", "a:b"},
        TTypeCase{"MapWithList", "映射:1=S,2=Z", tcptMap, "映射", "1=S,2=Z"},
        // Text with a pick list joined on: still text, the joined text kept.
        TTypeCase{"TextWithList", "文字:a,b", tcptStr, "文字:a,b", ""},
        TTypeCase{"IntWithColon", "整数:x", tcptInt, "整数:x", ""},
        // The table order decides: 文字: inside a map's options wins.
        TTypeCase{"MapMentioningText", "映射:文字:x", tcptStr, "映射:文字:x", ""},
        // 日期时间 comes before 日期 and 时间 in the table.
        TTypeCase{"DateTimeWithColon", "日期时间:x", tcptDateTime, "日期时间:x", ""},
        // Only "日期:" matches, so a 时间 colon elsewhere is not needed.
        TTypeCase{"NameInsideOtherText", "xx日期:yy", tcptDate, "xx日期:yy", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TypeText, UnknownNamesTheTrimmedText) {
  // The third text fails because a blank stands between the name and the colon, so it is neither
  // the bare name nor the name followed by a colon. Only the outer blanks are cut in the message.
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral(" 布尔 "), QStringLiteral("布尔")},
      {QStringLiteral("text"), QStringLiteral("text")},
      {QStringLiteral("枚举 :a"), QStringLiteral("枚举 :a")},
  };
  for (const auto& [text, named] : cases) {
    TTechCardParamDef def;
    try {
      def.SetDataType(text);
      // Reached only when no exception came; without it an accepted unknown type would pass
      // unnoticed.
      ADD_FAILURE() << text.toStdString();
    } catch (const ETechCardException& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("未知的参数类型：") + named);
    }
  }
}

// One definition text of the form code=*caption[type], where everything after the code is
// optional, and the fields it must split into.
struct TDefCase {
  const char* Name;
  QString Text;
  QString FieldName, Caption;
  TParamType Type;
  bool AutoFilled;
};
void PrintTo(const TDefCase& c, std::ostream* os) { *os << c.Name; }

class DefinitionTextTest : public ::testing::TestWithParam<TDefCase> {};

TEST_P(DefinitionTextTest, Splits) {
  const TDefCase& c = GetParam();
  TTechCardParamDef def(c.Text);
  EXPECT_EQ(def.FieldName, c.FieldName);
  EXPECT_EQ(def.FieldCaption, c.Caption);
  EXPECT_EQ(def.ParamType, c.Type);
  EXPECT_EQ(def.AutoFilled, c.AutoFilled);
  // A definition text carries no order, so the value stays 0, the same as for an undefined code.
  EXPECT_EQ(def.Ord, 0);
}

// The first equals sign ends the code, a star right after it marks the parameter as auto-filled,
// and a bracket pair holds the type. In p1 = 数量 [ 整数 ] dropped, the parts are trimmed and the text
// behind the closing bracket is lost. Brackets in the wrong order, as in a]b[c, are plain caption
// text.
INSTANTIATE_TEST_SUITE_P(
    Table, DefinitionTextTest,
    ::testing::Values(
        TDefCase{"Empty", "", "", "", tcptStr, false},
        TDefCase{"BareCode", " parameters_json.p27 ", "parameters_json.p27", "", tcptStr, false},
        TDefCase{"Caption", "p1 = 颜色 ", "p1", "颜色", tcptStr, false},
        TDefCase{"AutoFilled", "p1=*颜色", "p1", "颜色", tcptStr, true},
        TDefCase{"Typed", "p1 = 数量 [ 整数 ] dropped", "p1", "数量", tcptInt, false},
        TDefCase{"AutoAndTyped", "p1=*捻向[枚举:S,Z]", "p1", "捻向", tcptEnum, true},
        TDefCase{"CloseBeforeOpen", "p1=a]b[c", "p1", "a]b[c", tcptStr, false},
        TDefCase{"SecondEquals", "p1=a=b", "p1", "a=b", tcptStr, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DefinitionText, UnknownTypeInBrackets) {
  EXPECT_THROW(TTechCardParamDef(QStringLiteral("p1=x[布尔]")), ETechCardException);
}

TEST(ParamDefs, DictionaryRowJoinsPickList) {
  TTechCardParamDefs defs;
  TTechCardParamDef& e = defs.AddFromDict(5, "parameters_json.p1", "一", "枚举", "a,b", true);
  EXPECT_EQ(e.ParamType, tcptEnum);
  EXPECT_EQ(e.DataType, QStringLiteral("枚举"));
  EXPECT_EQ(e.PickList, QStringLiteral("a,b"));
  EXPECT_EQ(e.Ord, 5);
  EXPECT_TRUE(e.AutoFilled);
  // Type and pick list are joined with a colon before parsing. 文字:a,b is still text, but the list
  // then stays in DataType and PickList is empty, unlike the enum above.
  TTechCardParamDef& t = defs.AddFromDict(6, "p2", "二", "文字", "a,b", false);
  EXPECT_EQ(t.ParamType, tcptStr);
  EXPECT_EQ(t.DataType, QStringLiteral("文字:a,b"));
  EXPECT_TRUE(t.PickList.isEmpty());
  EXPECT_EQ(defs.AddFromDict(7, "p3", "", "", "", false).ParamType, tcptStr);
  // An unknown type is refused here just as in a definition text, so one bad dictionary row raises
  // an error to the caller.
  EXPECT_THROW(defs.AddFromDict(8, "p4", "", "布尔", "", false), ETechCardException);
}

TEST(ParamDefs, FindIsExactAndFirstWins) {
  TTechCardParamDefs defs;
  defs.AddFromDict(1, "p1", "first", "", "", false);
  // A duplicate code is accepted without an error, but the later entry is out of reach for Find.
  defs.AddFromDict(2, "p1", "second", "", "", false);
  ASSERT_NE(defs.Find("p1"), nullptr);
  EXPECT_EQ(defs.Find("p1")->FieldCaption, QStringLiteral("first"));
  // Neither case nor a trailing blank is overlooked, so such spellings count as codes of their
  // own.
  EXPECT_EQ(defs.Find("P1"), nullptr);
  EXPECT_EQ(defs.Find("p1 "), nullptr);
}

TEST(ParamDefs, UndefinedCodeAddedAndRegisteredOnce) {
  TTechCardParamDefs defs;
  QList<QStringList> registered;
  defs.SetRegisterCodes([&](const QStringList& codes) { registered << codes; });
  // A code that would read as a definition text stays as it is.
  const QString odd = QStringLiteral("parameters_json.a = b [布尔] ");
  // FindOrAdd takes the code literally. Parsed as a definition text, this one would be cut at the
  // equals sign and then refused for the unknown type 布尔.
  TTechCardParamDef& d = defs.FindOrAdd(odd);
  EXPECT_EQ(d.FieldName, odd);
  EXPECT_EQ(d.Ord, 0);
  EXPECT_EQ(d.ParamType, tcptStr);
  EXPECT_TRUE(d.FieldCaption.isEmpty());
  // The same object comes back, not an equal copy; parameters hold pointers to definitions and
  // rely on this.
  EXPECT_EQ(&defs.FindOrAdd(odd), &d);
  defs.FindOrAdd("p2");
  EXPECT_TRUE(registered.isEmpty()) << "kept until the card is done";
  defs.RegisterPendingCodes();
  EXPECT_EQ(registered, QList<QStringList>{QStringList({odd, "p2"})}) << "all at once, in order";
  // The code is already defined and no longer waiting, so the next registration has nothing to
  // send and does not call the callback.
  defs.FindOrAdd(odd);
  defs.RegisterPendingCodes();
  EXPECT_EQ(registered.size(), 1);
}

// What happens to the kept codes when their registration fails, by how it
// fails.
struct TRegistrationFailure {
  const char* Name;
  TDbFailure Failure;
  // Whether the codes of the failed call are part of the next one.
  bool SentAgain;
};

void PrintTo(const TRegistrationFailure& c, std::ostream* os) { *os << c.Name; }

class TRegistrationFailureTest : public ::testing::TestWithParam<TRegistrationFailure> {};

TEST_P(TRegistrationFailureTest, KeepsTheDefinitionAndSendsAgainOnlyWhatTheConnectionLost) {
  TTechCardParamDefs defs;
  QList<QStringList> calls;
  bool fail = true;
  defs.SetRegisterCodes([&](const QStringList& codes) {
    // The call is recorded before the throw, so the failed attempt counts as the first entry of
    // calls.
    calls << codes;
    if (fail) throw EDatabaseError("insert failed", 1, GetParam().Failure);
  });
  defs.FindOrAdd("p9");
  EXPECT_THROW(defs.RegisterPendingCodes(), EDatabaseError);
  EXPECT_NE(defs.Find("p9"), nullptr);
  fail = false;
  // p9 is defined by now, so this call does not queue it anew. If it is sent again, that is
  // because the failed registration kept it.
  defs.FindOrAdd("p9");
  defs.FindOrAdd("p10");
  defs.RegisterPendingCodes();
  const QStringList again = GetParam().SentAgain ? QStringList{"p9", "p10"} : QStringList{"p10"};
  // After a refused statement the calls are {p9} and {p10}; after a lost connection they are {p9}
  // and {p9, p10}, the kept code first.
  EXPECT_EQ(calls, QList<QStringList>({{"p9"}, again}));
}

// A refused statement would be refused again, so its codes are given up. With a lost or silent
// connection the outcome is unknown, and the codes stay for the next call.
const TRegistrationFailure GRegistrationFailures[] = {
    {"refused_by_the_server", TDbFailure::Statement, false},
    {"connection_lost", TDbFailure::Lost, true},
    {"server_not_answering", TDbFailure::NoAnswer, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, TRegistrationFailureTest,
                         ::testing::ValuesIn(GRegistrationFailures),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
