/*
 * Checks, without a server, how TSqlStatement cuts SQL text at its :NAME parameters. Each case
 * pairs a statement with the text expected once its parts are joined again and with the parameter
 * names in order of first appearance. Joining the parts shows both that no text is lost and that
 * the cuts fall in the right places. Looking up a name's index is tested separately.
 */
#include "db/sql_statement.h"

#include <gtest/gtest.h>

namespace {

struct TCase {
  const char* Name;
  QString Sql;
  QString Rendered;  // parameters written as <NAME>
  QStringList Params;
};

// A part with a negative Param is plain text; otherwise Param is an index into ParamNames. A
// repeated name therefore shows its first spelling: :A and :a both come out as <A>.
QString Render(const TSqlStatement& s) {
  QString out;
  for (const auto& part : s.Parts())
    out += part.Param < 0 ? part.Text : "<" + s.ParamNames()[part.Param] + ">";
  return out;
}

void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

class TSqlStatementTest : public ::testing::TestWithParam<TCase> {};

TEST_P(TSqlStatementTest, SplitsAtParametersOnly) {
  const TCase& c = GetParam();
  TSqlStatement s(c.Sql);
  EXPECT_EQ(Render(s), c.Rendered);
  EXPECT_EQ(s.ParamNames(), c.Params);
}

// MySQL starts a comment at two dashes only when whitespace follows, so 1--:X still holds a
// parameter. An unterminated literal runs to the end of the text and hides the colon in it.
const TCase GCases[] = {
    {"plain", "select * from t where a=:A", "select * from t where a=<A>", {"A"}},
    {"underscore_and_digits",
     "values(:machine_num, 0, :p2)",
     "values(<machine_num>, 0, <p2>)",
     {"machine_num", "p2"}},
    {"same_name_twice_is_one", "where a=:A or b=:a", "where a=<A> or b=<A>", {"A"}},
    {"adjacent", ":A:B", "<A><B>", {"A", "B"}},
    {"single_quoted", "select ':X' from t", "select ':X' from t", {}},
    {"double_quoted", "where k like \"ERPDB.%:X\"", "where k like \"ERPDB.%:X\"", {}},
    {"backquoted", "select `a:b` from t", "select `a:b` from t", {}},
    {"doubled_quote_in_literal", "select 'it''s :X', :Y", "select 'it''s :X', <Y>", {"Y"}},
    {"backslash_quote_in_literal", "select 'a\\':X', :Y", "select 'a\\':X', <Y>", {"Y"}},
    {"double_colon", "select a::int, :B", "select a::int, <B>", {"B"}},
    {"assignment", "set @a:=1", "set @a:=1", {}},
    {"lone_colon_at_end", "select 1:", "select 1:", {}},
    {"dash_comment", "select 1 -- :X\n, :Y", "select 1 -- :X\n, <Y>", {"Y"}},
    {"dashes_without_blank_are_no_comment", "select 1--:X", "select 1--<X>", {"X"}},
    {"hash_comment", "select 1 # :X\n", "select 1 # :X\n", {}},
    {"block_comment", "select /* :X */ :Y", "select /* :X */ <Y>", {"Y"}},
    {"unterminated_literal", "select ':X", "select ':X", {}},
    {"chinese_text_around", "select '青禾:' , :名", "select '青禾:' , <名>", {"名"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TSqlStatementTest, ::testing::ValuesIn(GCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(TSqlStatementLookup, ParamNamesCompareWithoutCase) {
  TSqlStatement s("where a=:App_Name");
  EXPECT_EQ(s.IndexOfParam("APP_NAME"), 0);
  EXPECT_EQ(s.IndexOfParam("app_name"), 0);
  // The whole name must match; a prefix finds nothing and gives -1.
  EXPECT_EQ(s.IndexOfParam("APP"), -1);
}

}  // namespace
