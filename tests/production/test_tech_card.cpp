// Building a technology card from its row: parameters, sides, author rule.
#include "production/tech_card.h"
#include "production/tech_card_param_defs.h"
#include "tests/production/card_fixture.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Builds cards from a row made by CardRow and checks what becomes of the row's columns and its
// JSON text. Each column except parameters_json and each JSON member turns into a parameter tied
// to a definition in FDefs, which gains an entry for a code it lacks. Build then calls
// RegisterPendingCodes, and the callback set in SetUp collects the new codes in FRegistered.
// Further tests cover which member types count for the card's own fields, whose author and time
// win, which JSON is refused, and how colour texts are normalised.
class TechCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Appends the codes of each call to one flat list, so the tests see the order of the codes but
    // not how they were split into calls.
    FDefs.SetRegisterCodes([this](const QStringList& codes) { FRegistered << codes; });
    FLists.Types.SetText("A|锦纶6\r\nB|锦纶66");
    FLists.Traits.SetText("b|半光\nf|全光");
  }
  // A card as the collection makes it: built, then its new codes registered.
  std::unique_ptr<TTechCard> Build(const QString& json) {
    // If the constructor throws, the registration below is not reached, which RejectTest relies
    // on.
    auto card = std::make_unique<TTechCard>(CardRow(json), FDefs, FLists.Lists());
    FDefs.RegisterPendingCodes();
    return card;
  }
  // Shared by the cards of one test. Their parameters point at definitions in here, so it has to
  // outlive them.
  TTechCardParamDefs FDefs;
  QStringList FRegistered;
  TTestMaterialLists FLists;
};

QStringList Codes(const TTechCard& card) {
  QStringList out;
  for (const auto& p : card.Params) out << p->Def->FieldName;
  return out;
}

TEST_F(TechCardTest, ColumnAndJsonParametersSortedByOrder) {
  // A negative order comes before the undefined codes, which count as 0, and the positive ones
  // come after them.
  FDefs.AddFromDict(-5, "parameters_json.neg", "负", "", "", false);
  FDefs.AddFromDict(1, "parameters_json.p27", "线密度", "", "", false);
  FDefs.AddFromDict(2, "id", "编号", "整数", "", false);
  FDefs.AddFromDict(3, "number", "工艺单号", "", "", false);
  auto card = Build(R"({"p27":"20D","zz":"x","neg":"n","p302":"0"})");
  // Six columns (parameters_json skipped) and four members; the codes without
  // a definition sort as order 0, in the order met.
  EXPECT_EQ(Codes(*card), QStringList({"parameters_json.neg", "spec", "batch_num", "updated_at",
                                       "author", "parameters_json.zz", "parameters_json.p302",
                                       "parameters_json.p27", "id", "number"}));
  // Codes found in the dictionary are not registered; the rest come in the order met, columns
  // before members.
  EXPECT_EQ(FRegistered, QStringList({"spec", "batch_num", "updated_at", "author",
                                      "parameters_json.zz", "parameters_json.p302"}));
  for (const auto& p : card->Params) EXPECT_EQ(p->Card, card.get());
  // Definitions for undefined codes follow the dictionary's, in the order met.
  ASSERT_EQ(FDefs.Count(), 10);
  // The four dictionary entries take the indexes 0 to 3, so the first undefined code lands at 4.
  EXPECT_EQ(FDefs.At(4).FieldName, QStringLiteral("spec"));
  EXPECT_EQ(FDefs.At(9).FieldName, QStringLiteral("parameters_json.p302"));
}

TEST_F(TechCardTest, MemberValuesAsText) {
  // Strings lose their quotes and escapes, while other values keep their JSON spelling. A null
  // member therefore becomes the text null, and arrays and objects are written without blanks.
  auto card = Build(R"({"s":"文字","i":12,"f":1.5,"t":true,"n":null,"a":[1,"a"],"o":{"k":"v"},)"
                    R"("e":"","u":"\u00e9\"q"})");
  QStringList values;
  for (const auto& p : card->Params)
    if (p->Def->FieldName.startsWith("parameters_json.")) values << p->Value;
  EXPECT_EQ(values, QStringList({"文字", "12", "1.5", "true", "null", R"([1,"a"])", R"({"k":"v"})",
                                 "", "é\"q"}));
}

TEST_F(TechCardTest, NullColumnGivesEmptyValue) {
  TCardRow row = CardRow(R"({})");
  // The last field marks the column as NULL. It must still give a parameter, with an empty value,
  // and not be left out.
  row.insert(row.begin() + 2, {"note", QString(), true});
  TTechCard card(row, FDefs, FLists.Lists());
  auto it = std::find_if(card.Params.begin(), card.Params.end(),
                         [](const auto& p) { return p->Def->FieldName == "note"; });
  ASSERT_NE(it, card.Params.end());
  EXPECT_TRUE((*it)->Value.isEmpty());
}

TEST_F(TechCardTest, ColumnFields) {
  auto card = Build(R"({"p32":"锦纶","p302":"0"})");
  EXPECT_EQ(card->Id, 57);
  // These fields come from the row's columns, apart from P32, which is read from the JSON member
  // p32.
  EXPECT_EQ(card->Number, QStringLiteral("GY-57"));
  EXPECT_EQ(card->Spec, QStringLiteral("20D/70D"));
  EXPECT_EQ(card->BatchNum, QStringLiteral("K1234"));
  EXPECT_EQ(card->P32, QStringLiteral("锦纶"));
  EXPECT_EQ(card->Author, QStringLiteral("张三"));
  EXPECT_EQ(card->UpdatedAt, 1700000000);
  EXPECT_FALSE(card->Outdated);
}

// JSON text with the flags and the P32 text the card must take from it.
struct TTextMemberCase {
  const char* Name;
  const char* Json;
  bool NoTwist;
  bool Outdated;
  const char* P32;
};
void PrintTo(const TTextMemberCase& c, std::ostream* os) { *os << c.Name; }

// TechCardTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TextMemberTest : public TechCardTest,
                       public ::testing::WithParamInterface<TTextMemberCase> {};

TEST_P(TextMemberTest, OnlyJsonStringsCount) {
  const auto& c = GetParam();
  auto card = Build(QString::fromUtf8(c.Json));
  EXPECT_EQ(card->NoTwist, c.NoTwist);
  EXPECT_EQ(card->Outdated, c.Outdated);
  EXPECT_EQ(card->P32, QString::fromUtf8(c.P32));
}

// A flag is set only by the exact JSON string "1". The number 1, true and "1 " leave it off, and a
// p32 that is not a string leaves P32 empty.
INSTANTIATE_TEST_SUITE_P(
    Table, TextMemberTest,
    ::testing::Values(
        TTextMemberCase{"TextOne", R"({"p302":"1","p_outdated":"1"})", true, true, ""},
        TTextMemberCase{"NumberOne", R"({"p302":1,"p_outdated":1})", false, false, ""},
        TTextMemberCase{"TrueValue", R"({"p302":true})", false, false, ""},
        TTextMemberCase{"NullValue", R"({"p302":null,"p32":null})", false, false, ""},
        TTextMemberCase{"OneWithBlank", R"({"p302":"1 "})", false, false, ""},
        TTextMemberCase{"NumberP32", R"({"p32":32})", false, false, ""},
        TTextMemberCase{"Absent", R"({})", false, false, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TechCardTest, AuthorFromJsonWhenItsTimeMatchesTheColumn) {
  // The JSON time equals the updated_at column as text, so p_name replaces the author of the
  // column.
  auto card = Build(R"({"p_updated_at":"1700000000","p_name":"李四"})");
  EXPECT_EQ(card->Author, QStringLiteral("李四"));
  EXPECT_EQ(card->UpdatedAt, 1700000000);

  // One second off is no match: author and time both stay those of the columns.
  auto other = std::make_unique<TTechCard>(
      CardRow(R"({"p_updated_at":"1700000001","p_name":"李四"})"), FDefs, FLists.Lists());
  EXPECT_EQ(other->Author, QStringLiteral("张三"));
  EXPECT_EQ(other->UpdatedAt, 1700000000);

  // A NULL time column matches an absent text member; the number member
  // then gives the time.
  TCardRow row = CardRow(R"({"p_updated_at":77,"p_name":"王五"})");
  // Only the time column is made NULL; the author column still holds 张三, so 王五 can come only from
  // the JSON.
  for (auto& c : row)
    if (c.Name == "updated_at") c = {"updated_at", QString(), true};
  TTechCard third(row, FDefs, FLists.Lists());
  EXPECT_EQ(third.Author, QStringLiteral("王五"));
  EXPECT_EQ(third.UpdatedAt, 77);
}

struct TRejectCase {
  const char* Name;
  // A QString, not a char pointer, so that a null text can be told from an empty one and long
  // nested texts can be composed.
  QString Json;
  const char* Message;
};
void PrintTo(const TRejectCase& c, std::ostream* os) { *os << c.Name; }

class RejectTest : public TechCardTest, public ::testing::WithParamInterface<TRejectCase> {};

TEST_P(RejectTest, RefusedWithClearErrorAndNothingRegistered) {
  const auto& c = GetParam();
  try {
    Build(c.Json);
    ADD_FAILURE() << "built";
  } catch (const ETechCardException& e) {
    // Each refusal names the card by number and batch number behind the reason, so the user can
    // find it in the ERP.
    EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message) + "，工艺单号：GY-57 包纱批号：K1234");
  }
  // The refusal comes before any column is given a definition, otherwise the six columns would be
  // counted here.
  EXPECT_EQ(FDefs.Count(), 0);
  EXPECT_TRUE(FRegistered.isEmpty());
}

// Null, empty and blank texts share one message, and text that is no JSON object has another. Too
// deep nesting is reported as such even when the brackets are never closed, so the depth is judged
// before the text is found to be incomplete.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectTest,
    ::testing::Values(
        TRejectCase{"Null", QString(), "工艺单参数为空"},
        TRejectCase{"Empty", "", "工艺单参数为空"}, TRejectCase{"Blank", " \r\n", "工艺单参数为空"},
        TRejectCase{"Array", "[1,2]", "工艺单参数不是有效的JSON对象"},
        TRejectCase{"String", "\"p302\"", "工艺单参数不是有效的JSON对象"},
        TRejectCase{"Number", "12", "工艺单参数不是有效的JSON对象"},
        TRejectCase{"NullLiteral", "null", "工艺单参数不是有效的JSON对象"},
        TRejectCase{"Truncated", R"({"p302":"1")", "工艺单参数不是有效的JSON对象"},
        TRejectCase{"TrailingGarbage", R"({} x)", "工艺单参数不是有效的JSON对象"},
        TRejectCase{"TooDeep", "{\"a\":" + QString(300, '[') + QString(300, ']') + "}",
                    "工艺单参数嵌套层数过多"},
        // Without the depth limit this one overflows the stack (the JSON
        // library parses and writes nested values recursively).
        TRejectCase{"StackDeep", "{\"a\":" + QString(100000, '[') + QString(100000, ']') + "}",
                    "工艺单参数嵌套层数过多"},
        TRejectCase{
            "StackDeepObjects",
            "{\"a\":" + QString("{\"b\":").repeated(50000) + "1" + QString(50000, '}') + "}",
            "工艺单参数嵌套层数过多"},
        TRejectCase{"StackDeepUnclosed", "{\"a\":" + QString(200000, '['),
                    "工艺单参数嵌套层数过多"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TechCardTest, DeepButAllowedNestingBecomesText) {
  // The object around the arrays is a level too, so this makes exactly MaxJsonDepth levels, the
  // deepest text that is accepted.
  const int depth = TTechCard::MaxJsonDepth - 1;
  auto card = Build("{\"a\":" + QString(depth, '[') + QString(depth, ']') + "}");
  // All codes here are undefined and sort as order 0 in the order met. The members follow the
  // columns, so the only member is last.
  EXPECT_EQ(card->Params.back()->Value, QString(depth, '[') + QString(depth, ']'));
}

TEST_F(TechCardTest, BracketsInsideStringsDoNotCountAsNesting) {
  // A thousand brackets would exceed the limit if the depth count did not skip string contents.
  auto card = Build("{\"a\":\"" + QString(1000, '[') + "\"}");
  EXPECT_EQ(card->Params.back()->Value, QString(1000, '['));
}

TEST_F(TechCardTest, HostileMemberNamesAreKeptAsTheyAre) {
  // Quotes, a backslash, text shaped like a definition, outer blanks and great length: none of it
  // may be parsed, trimmed or cut.
  const QString names[] = {"a'b", "a\\'b", "x = y [布尔]", " lead", "trail ", QString(400, 'n')};
  QString json = "{";
  for (const QString& n : names) {
    QString escaped = n;
    // Backslashes go first; done second, the replacement would also double those just added before
    // the quotes.
    escaped.replace("\\", "\\\\").replace("\"", "\\\"");
    json += (json.size() > 1 ? "," : "") + ("\"" + escaped + "\":\"v\"");
  }
  json += "}";
  auto card = Build(json);
  for (const QString& n : names) {
    EXPECT_NE(FDefs.Find("parameters_json." + n), nullptr) << n.toStdString();
    // Exactly once also means that no name was merged with another or queued twice.
    EXPECT_EQ(FRegistered.count("parameters_json." + n), 1) << n.toStdString();
  }
  // A second card with the same members registers nothing more.
  const qsizetype before = FRegistered.size();
  Build(json);
  EXPECT_EQ(FRegistered.size(), before);
}

// 兰 becomes 蓝, a slash becomes a plus, and 本 alone is completed to 本色. 无 is dropped unless it is
// the whole text: 黑无/兰 loses it and gives 黑+蓝, 本无 shrinks to 本 and ends as 本色, and 无无 ends empty.
TEST(NormalizeColour, Rules) {
  const std::pair<QString, QString> cases[] = {
      {"兰/白", "蓝+白"}, {"无", "无"},       {"本无", "本色"},     {"本色", "本色"},
      {"本", "本色"},     {"无无", ""},       {"黑无/兰", "黑+蓝"}, {"", ""},
      {"兰兰", "蓝蓝"},   {"本色无", "本色"},
  };
  for (const auto& [in, out] : cases) {
    // NormalizeColour changes its argument in place, so it gets a copy and the table entry stays
    // for the failure message.
    QString t = in;
    TTechCard::NormalizeColour(t);
    EXPECT_EQ(t, out) << in.toStdString();
  }
}

}  // namespace
