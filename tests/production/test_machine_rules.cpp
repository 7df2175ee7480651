// How a machine the ERP lists is described when it is added to the registry.
#include "production/bf_machines.h"
#include "services/text_convert.h"
#include "services/errors.h"

#include <gtest/gtest.h>

namespace {

// Tables of input and expected text for the static rules that derive a machine's workshop, model
// and spindle data from its number and type, followed by the strict number parsing and trimming of
// the text helpers. The rules work by position: the third character of the number picks the
// workshop, the first two of the type pick the model, and the next three give the spindle text.
// Input that is too short or unknown gives an empty text or the default model, not an error.
TEST(MachineRules, WorkshopByThirdCharacter) {
  const std::pair<QString, QString> cases[] = {
      {"BF101", "一车间"}, {"BF2", "二车间"},   {"BF305", "三车间"}, {"BF4xx", "四车间"},
      {"BF5", "五车间"},   {"BF6", "六车间"},   {"BF7", "七车间"},   {"BF0", ""},
      {"BF8", ""},         {"BF9", ""},         {"BFA1", ""},        {"BF", ""},
      {"", ""},            {"BF样1", ""},       {"BF 1", ""},
  };
  for (const auto& [num, workshop] : cases)
    EXPECT_EQ(TBFMachines::WorkshopOf(num), workshop) << num.toStdString();
}

TEST(MachineRules, ModelByTypePrefix) {
  // The prefix is compared with case and only at the start, so wf288 and XWF288 both fall to the
  // default.
  const std::pair<QString, QString> cases[] = {
      {"WF288", "伟峰"}, {"WF", "伟峰"},       {"wf288", "曼尼加图"}, {"XWF288", "曼尼加图"},
      {"MJ312", "曼尼加图"}, {"", "曼尼加图"}, {"W", "曼尼加图"},
  };
  for (const auto& [type, model] : cases)
    EXPECT_EQ(TBFMachines::ModelOf(type), model) << type.toStdString();
}

TEST(MachineRules, SpindleTextIsCharactersThreeToFive) {
  // A short type gives what there is: WF28 has only two characters after the prefix, so the text
  // is 28.
  const std::pair<QString, QString> cases[] = {
      {"WF288", "288"}, {"MJ312X", "312"}, {"WF28", "28"}, {"WF", ""}, {"", ""}, {"W", ""},
  };
  for (const auto& [type, text] : cases)
    EXPECT_EQ(TBFMachines::SpindleTextOf(type), text) << type.toStdString();
}

TEST(MachineRules, SpindleAttr) {
  EXPECT_EQ(TBFMachines::SpindleAttrOf("288"), QStringLiteral(R"({"spindle_count":"288"})"));
  // The count is written as a JSON string, so a quote inside it has to be escaped.
  EXPECT_EQ(TBFMachines::SpindleAttrOf("2\"8"), QStringLiteral(R"({"spindle_count":"2\"8"})"));
  EXPECT_EQ(TBFMachines::SpindleAttrOf(""), QStringLiteral(R"({"spindle_count":""})"));
}

TEST(TextConvert, Decimal) {
  EXPECT_EQ(DecimalToInt32("288"), 288);
  EXPECT_EQ(DecimalToInt32("-7"), -7);
  EXPECT_EQ(DecimalToInt32("+7"), 7);
  EXPECT_EQ(DecimalToInt32("2147483647"), 2147483647);
  EXPECT_EQ(DecimalToInt32("-2147483648"), INT32_MIN);
  // The whole text must be one number in range: blanks are not trimmed, and 2147483648 is one
  // above the largest 32-bit value.
  for (const char* bad : {"", "-", "2 8", " 28", "28 ", "2147483648", "0x1", "二", "1e3"})
    EXPECT_FALSE(DecimalToInt32(bad).has_value()) << bad;
  EXPECT_THROW(StrToInt32("28x"), EConvertError);
  // Control characters such as \x01 are cut from the ends like blanks, while the blank between x
  // and y stays.
  EXPECT_EQ(TrimText(QString("\t\r\n x y \x01")), QStringLiteral("x y"));
}

}  // namespace
