// The S and Z sides of a card: which exist, their fields, the run-log warnings.
#include "production/tech_card.h"
#include "production/tech_card_param_defs.h"
#include "tests/production/card_fixture.h"

#include <gtest/gtest.h>

namespace {

// Builds cards from JSON text and checks which sides they get, 0 for S and 1 for Z, and what each
// side holds. Both sides exist when p302 is "1"; otherwise S needs p294 to be "1" and Z needs p300
// to be "2". The indexes 0, 1 and 2 name the twists 无, S and Z. A missing side is logged while the
// card is built, so the capture has to be open by then. The texts below contain the default number
// and batch of CardRow() and must change with them.
const QString SWarning = QStringLiteral("工艺单的S捻未定义，工艺单号：GY-57 包纱批号：K1234");
const QString ZWarning = QStringLiteral("工艺单的Z捻未定义，工艺单号：GY-57 包纱批号：K1234");

// STwist and ZTwist are compared only when S or Z says that the side exists; for a missing side
// the empty text is just a filler.
struct TSideCase {
  const char* Name;
  const char* Json;
  bool S, Z;
  const char* STwist;
  const char* ZTwist;
  bool SingleTwist;
  bool WarnS, WarnZ;
};
void PrintTo(const TSideCase& c, std::ostream* os) { *os << c.Name; }

class SideRuleTest : public ::testing::TestWithParam<TSideCase> {};

TEST_P(SideRuleTest, SidesAndWarnings) {
  const TSideCase& c = GetParam();
  TTechCardParamDefs defs;
  TTestMaterialLists lists;
  QStringList warnings;
  std::unique_ptr<TTechCard> card;
  {
    // The warnings are read while the capture is still alive, and the card is declared outside the
    // block so that it can be examined after the log is closed.
    TRunLogCapture log;
    card = std::make_unique<TTechCard>(CardRow(QString::fromUtf8(c.Json)), defs, lists.Lists());
    warnings = log.Warnings();
  }
  EXPECT_EQ(card->HasYarn(0), c.S);
  EXPECT_EQ(card->HasYarn(1), c.Z);
  if (c.S) {
    EXPECT_EQ(card->GetYarn(0)->Twist, QString::fromUtf8(c.STwist));
    EXPECT_EQ(card->GetYarn(0)->Side, 0);
    EXPECT_EQ(card->GetYarn(0)->Card, card.get());
  }
  if (c.Z) {
    EXPECT_EQ(card->GetYarn(1)->Twist, QString::fromUtf8(c.ZTwist));
    EXPECT_EQ(card->GetYarn(1)->Side, 1);
  }
  EXPECT_EQ(card->IsSingleTwist(), c.SingleTwist);
  // The whole list is compared, so an extra warning fails the test, and with both sides missing
  // the S warning must come before the Z one.
  QStringList expected;
  if (c.WarnS) expected << SWarning;
  if (c.WarnZ) expected << ZWarning;
  EXPECT_EQ(warnings, expected);
}

// An index counts only for its own side: in SIndexNamesZ, p294 is "2", which names Z, so there is
// no S side and one warning. The JSON number 1 is not taken for the text "1", so that side is
// missing too. With p302 set, both sides exist whatever the indexes say; 7 and -1 merely leave the
// twist names empty.
INSTANTIATE_TEST_SUITE_P(
    Table, SideRuleTest,
    ::testing::Values(
        TSideCase{"DoubleCoveredNoneTwists", R"({"p302":"1","p294":"0","p300":"0"})", true, true,
                  "无", "无", false, false, false},
        TSideCase{"DoubleCoveredAbsentTwists", R"({"p302":"1"})", true, true, "无", "无", false,
                  false, false},
        TSideCase{"DoubleCoveredOutOfRange", R"({"p302":"1","p294":"7","p300":"-1"})", true,
                  true, "", "", false, false, false},
        TSideCase{"BothSides", R"({"p294":"1","p300":"2"})", true, true, "S", "Z", false, false,
                  false},
        TSideCase{"OnlyS", R"({"p294":"1"})", true, false, "S", "", true, false, true},
        TSideCase{"OnlyZ", R"({"p300":"2"})", false, true, "", "Z", true, true, false},
        TSideCase{"SIndexNamesZ", R"({"p294":"2","p300":"2"})", false, true, "", "Z", true, true,
                  false},
        TSideCase{"ZIndexNamesS", R"({"p294":"1","p300":"1"})", true, false, "S", "", true,
                  false, true},
        TSideCase{"NumberInsteadOfText", R"({"p294":1,"p300":"2"})", false, true, "", "Z", true,
                  true, false},
        TSideCase{"IndexAboveRange", R"({"p294":"4","p300":"2"})", false, true, "", "Z", true,
                  true, false},
        TSideCase{"IndexBelowRange", R"({"p294":"1","p300":"-2"})", true, false, "S", "", true,
                  false, true},
        TSideCase{"NotANumber", R"({"p294":"S","p300":"2"})", false, true, "", "Z", true, true,
                  false},
        TSideCase{"Neither", R"({})", false, false, "", "", false, true, true},
        TSideCase{"DoubleCoveredIsNeverSingle", R"({"p302":"1","p294":"1"})", true, true, "S",
                  "无", false, false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CoveredYarn, FieldsOfBothSides) {
  TTechCardParamDefs defs;
  TTestMaterialLists lists;
  lists.Types.SetText("A|锦纶6\r\nB|锦纶66");
  lists.Traits.SetText("b|半光\nf|全光");
  // Most plain values start with s or z, so a field filled from the other side's code fails. The
  // two sides read different codes for the same field: P27 comes from p27 for S but from p296 for
  // Z, and P13 from p13 or p130.
  TTechCard card(CardRow(R"({"p294":"1","p300":"2",
      "p27":"20D","p28":"s28","p29":"兰/白","p13":"s13","p14":"s14","p15":"s15","p213":"2",
      "p303":"a","p304":"F","p16":"本无",
      "p296":"70D","p292":"z28","p299":"无","p130":"z13","p131":"z14","p132":"z15","p214":"9",
      "p305":"C","p306":"b","p133":"红"})"),
                 defs, lists.Lists());
  const TCoveredYarn& s = *card.GetYarn(0);
  EXPECT_EQ(s.P27, QStringLiteral("20D"));
  EXPECT_EQ(s.P28, QStringLiteral("s28"));
  // The stored 兰/白 is rewritten on reading: 兰 becomes 蓝 and the slash becomes a plus sign. The
  // copy holds the rewritten text, not the stored one.
  EXPECT_EQ(s.P29, QStringLiteral("蓝+白"));
  EXPECT_EQ(s.P29Copy, QStringLiteral("蓝+白"));
  EXPECT_EQ(s.P13, QStringLiteral("s13"));
  EXPECT_EQ(s.P14, QStringLiteral("s14"));
  EXPECT_EQ(s.P15, QStringLiteral("s15"));
  EXPECT_EQ(s.Twist2, QStringLiteral("Z"));
  EXPECT_EQ(s.MaterialType, QStringLiteral("锦纶6"));  // code compared without case
  EXPECT_EQ(s.MaterialTrait, QStringLiteral("全光"));
  // The stored 本无 is turned into 本色, while 红 on the Z side comes through unchanged.
  EXPECT_EQ(s.P16, QStringLiteral("本色"));
  EXPECT_EQ(s.P16Copy, QStringLiteral("本色"));

  const TCoveredYarn& z = *card.GetYarn(1);
  EXPECT_EQ(z.P27, QStringLiteral("70D"));
  EXPECT_EQ(z.P28, QStringLiteral("z28"));
  EXPECT_EQ(z.P29, QStringLiteral("无"));
  EXPECT_EQ(z.P13, QStringLiteral("z13"));
  EXPECT_EQ(z.P14, QStringLiteral("z14"));
  EXPECT_EQ(z.P15, QStringLiteral("z15"));
  EXPECT_EQ(z.Twist2, QString());  // index 9 names no twist
  EXPECT_EQ(z.MaterialType, QString());  // C is not listed
  EXPECT_EQ(z.MaterialTrait, QStringLiteral("半光"));
  EXPECT_EQ(z.P16, QStringLiteral("红"));
}

TEST(CoveredYarn, AbsentMembersGiveDefaults) {
  TTechCardParamDefs defs;
  TTestMaterialLists lists;
  lists.Types.SetText("|空代码");
  TTechCard card(CardRow(R"({"p302":"1","p27":5})"), defs, lists.Lists());
  const TCoveredYarn& s = *card.GetYarn(0);
  // In this row p27 is the JSON number 5, not a text, so it reads as if it were absent.
  EXPECT_EQ(s.P27, QString());
  // With p213 absent the index falls back to 0, which names 无 rather than an empty twist.
  EXPECT_EQ(s.Twist2, QStringLiteral("无"));
  // An absent code looks up the empty code, which a "|name" line defines.
  EXPECT_EQ(s.MaterialType, QStringLiteral("空代码"));
  EXPECT_EQ(s.MaterialTrait, QString());
}

TEST(CoveredYarn, SideOutsideZeroAndOne) {
  TTechCardParamDefs defs;
  TTestMaterialLists lists;
  TTechCard card(CardRow(R"({"p302":"1"})"), defs, lists.Lists());
  EXPECT_FALSE(card.HasYarn(2));
  EXPECT_FALSE(card.HasYarn(-1));
  // A side number out of range gives a null pointer, so a caller with an unchecked number must
  // test the result before using it.
  EXPECT_EQ(card.GetYarn(2), nullptr);
}

TEST(CoveredYarn, TwistNameOfIndexText) {
  // Text that does not convert to an int counts as index 0 and gives 无; this covers the empty
  // text, a leading blank and a value too large for an int. A number that converts but lies
  // outside 0 to 2 gives an empty name instead. A plus sign is accepted, so +1 is S.
  const std::pair<QString, QString> cases[] = {{"0", "无"}, {"1", "S"}, {"2", "Z"}, {"", "无"},
                                               {"x", "无"}, {"3", ""},  {"-1", ""}, {"+1", "S"},
                                               {" 1", "无"}, {"99999999999", "无"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(TwistNameOf(in), out) << in.toStdString();
}

TEST(CoveredYarn, MaterialListErrorStopsTheCard) {
  TTechCardParamDefs defs;
  TMaterialLists failing{[]() -> const TErpConfig& { throw EQingheError("ERP gone"); },
                         []() -> const TErpConfig& { throw EQingheError("ERP gone"); }};
  // The S side exists here, so its material codes are looked up while the card is being built, and
  // the error leaves the constructor: the caller gets no card rather than one with empty
  // materials.
  EXPECT_THROW(TTechCard(CardRow(R"({"p294":"1"})"), defs, failing), EQingheError);
  // Without a side nothing is looked up.
  EXPECT_NO_THROW(TTechCard(CardRow(R"({})"), defs, failing));
}

}  // namespace
