// ERP code lists read from their stored text.
#include "production/erp_cfg.h"

#include <gtest/gtest.h>

namespace {

// Checks how a stored code list, made of lines like code|name, is split, shown and searched.
// SetText() takes the text, Lines() returns its lines untrimmed, ValuesText() joins the names with
// CR LF, and ReadValue() finds a name by its code. The first bar divides a line, so C|N|3 has the
// code C and the name N|3. A line without a bar is shown whole but is not found by any code tried
// here.
struct TListCase {
  const char* Name;
  QString Value;
  QStringList Lines;
  QString ValuesText;
};
void PrintTo(const TListCase& c, std::ostream* os) { *os << c.Name; }

class ErpCfgTextTest : public ::testing::TestWithParam<TListCase> {};

TEST_P(ErpCfgTextTest, LinesAndValuesText) {
  const TListCase& c = GetParam();
  TErpConfig list(QStringLiteral("原料类型"));
  list.SetText(c.Value);
  EXPECT_EQ(list.Lines(), c.Lines);
  EXPECT_EQ(list.ValuesText(), c.ValuesText);
  EXPECT_EQ(list.CfgName(), QStringLiteral("原料类型"));
}

// A final break ends the last line and starts no new one: a lone CR LF gives one empty line, an
// empty text gives none.
INSTANTIATE_TEST_SUITE_P(
    Table, ErpCfgTextTest,
    ::testing::Values(
        TListCase{"Empty", "", {}, ""},
        TListCase{"Null", QString(), {}, ""},
        TListCase{"TwoLinesCrLf", "A|N1\r\nB|N2", {"A|N1", "B|N2"}, "N1\r\nN2"},
        TListCase{"LoneLf", "A|N1\nB|N2", {"A|N1", "B|N2"}, "N1\r\nN2"},
        TListCase{"LoneCr", "A|N1\rB|N2", {"A|N1", "B|N2"}, "N1\r\nN2"},
        TListCase{"TrailingBreak", "A|N1\r\nB|N2\r\n", {"A|N1", "B|N2"}, "N1\r\nN2"},
        TListCase{"BlankLineInside", "A|N1\n\nB|N2", {"A|N1", "", "B|N2"}, "N1\r\n\r\nN2"},
        TListCase{"OnlyBreak", "\r\n", {""}, ""},
        TListCase{"LineWithoutBar", "A|N1\n整行文字", {"A|N1", "整行文字"}, "N1\r\n整行文字"},
        TListCase{"BarInName", "A|N|1", {"A|N|1"}, "N|1"},
        TListCase{"NothingTrimmed", " A | N1 ", {" A | N1 "}, " N1 "}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ErpCfg, ReadValue) {
  TErpConfig list(QStringLiteral("原料特性"));
  // Codes match without regard to case and the first match wins, so b finds N2 and never reaches
  // "second B". Blanks count: " D" is found, "D" is not.
  list.SetText("A|N1\r\nB|N2\r\n整行\r\nb|second B\r\nC|N|3\r\n D|blank\r\n|empty code");
  const std::pair<QString, QString> cases[] = {
      {"A", "N1"},   {"a", "N1"},       {"b", "N2"},    {"B", "N2"},
      {"C", "N|3"},  {"D", ""},         {" D", "blank"}, {"整行", ""},
      {"", "empty code"}, {"Z", ""},
  };
  for (const auto& [code, name] : cases)
    EXPECT_EQ(list.ReadValue(code), name) << code.toStdString();
  EXPECT_EQ(list.ValuesText(), "N1\r\nN2\r\n整行\r\nsecond B\r\nN|3\r\nblank\r\nempty code");
}

TEST(ErpCfg, LineWithoutBarNeverFoundEvenForEmptyCode) {
  TErpConfig list(QStringLiteral("原料类型"));
  list.SetText("整行\nA|N1");
  EXPECT_EQ(list.ReadValue(""), QString());
  EXPECT_EQ(list.ReadValue("整行"), QString());
}

TEST(ErpCfg, CaseInsensitiveBeyondAscii) {
  TErpConfig list(QStringLiteral("原料类型"));
  list.SetText("ÄB|umlaut");
  EXPECT_EQ(list.ReadValue("äb"), QStringLiteral("umlaut"));
}

}  // namespace
