/*
 * Checks how position names are built for covered and rewound yarn machines, and how text is
 * trimmed. A machine text, a spindle count and a range of sections, sides and layers go in, and
 * the returned list is compared by its size and by names at chosen places. Most cases sit in
 * tables whose failures print the case's name or input. The tests share no state, so they can run
 * in any order.
 */
#include "labels/positions.h"
#include "services/text_convert.h"

#include <gtest/gtest.h>

namespace {
TCoveredRange All(int startJ, int endJ) {
  TCoveredRange r;
  r.SideL = r.SideR = r.LayerUpper = r.LayerLower = true;
  r.StartJ = startJ;
  r.EndJ = endJ;
  return r;
}
}  // namespace

TEST(SpindleCounts, SectionsAndPositionsPerSection) {
  // The factor 4 below is two sides times two layers: 312 spindles give 4 * 13 * 6 = 312 names.
  // Counts 0 and 60 expect the layout of 256, so even they give 256 names.
  struct {
    int spindles, j, perJ;
  } cases[] = {{256, 8, 8}, {288, 9, 8}, {312, 13, 6}, {0, 8, 8}, {60, 8, 8}};
  for (auto& c : cases) {
    EXPECT_EQ(JCountForSpindles(c.spindles), c.j) << c.spindles;
    EXPECT_EQ(PositionsPerJ(c.spindles), c.perJ) << c.spindles;
    EXPECT_EQ(BuildCoveredNames("1", c.spindles, All(1, c.j)).size(), 4 * c.j * c.perJ);
  }
}

TEST(CoveredNames, WholeMachineOrderTierThenSideThenSection) {
  QStringList n = BuildCoveredNames("12", 256, All(1, 8));
  // Stops the test on a wrong size, since the indexing below needs all 256 entries.
  ASSERT_EQ(n.size(), 256);
  EXPECT_EQ(n[0], "12L01S1");
  EXPECT_EQ(n[7], "12L01S8");
  // The position runs fastest, then section, side and layer: 12R08S8 is at 64 + 7 * 8 + 7 = 127.
  EXPECT_EQ(n[8], "12L02S1");
  EXPECT_EQ(n[63], "12L08S8");
  EXPECT_EQ(n[64], "12R01S1");
  EXPECT_EQ(n[127], "12R08S8");
  EXPECT_EQ(n[128], "12L01X1");
  EXPECT_EQ(n[255], "12R08X8");
}

TEST(CoveredNames, Table) {
  struct Case {
    const char* name;
    QString machine;
    int spindles;
    TCoveredRange range;
    int count;
    QString first, last;
  };
  // The flags left unset must default to false: one side, one layer and one section of 8 give the
  // count of 8.
  TCoveredRange onlyRX;
  onlyRX.SideR = onlyRX.LayerLower = true;
  onlyRX.StartJ = onlyRX.EndJ = 3;
  TCoveredRange noSide = All(1, 8);
  noSide.SideL = noSide.SideR = false;
  const Case cases[] = {
      {"312 six per section", "12", 312, All(1, 13), 312, "12L01S1", "12R13X6"},
      {"section ten has two digits", "12", 288, All(10, 10), 32, "12L10S1", "12R10X8"},
      {"only R and X, J 3", "12", 288, onlyRX, 8, "12R03X1", "12R03X8"},
      {"start above end", "12", 256, All(5, 2), 0, "", ""},
      {"no side ticked", "12", 256, noSide, 0, "", ""},
      {"empty machine", "", 256, All(1, 8), 0, "", ""},
      {"sample layout", "打样3", 256, All(1, 1), 32, "打样3L01S1", "打样3R01X8"},
  };
  for (const Case& c : cases) {
    QStringList n = BuildCoveredNames(c.machine, c.spindles, c.range);
    EXPECT_EQ(n.size(), c.count) << c.name;
    // value(0) gives an empty string for an empty list, where n[0] would be out of range.
    EXPECT_EQ(n.value(0), c.first) << c.name;
    EXPECT_EQ(n.isEmpty() ? QString() : n.last(), c.last) << c.name;
  }
}

TEST(RewoundNames, Table) {
  struct {
    const char* machine;
    int positions;
    const char* first;
    // A null first name marks a case that expects an empty list. A one-character machine is padded
    // to two, so "5" and "05" give the same names, while "123" keeps its three digits.
    const char* last;
  } cases[] = {{"5", 60, "D0501", "D0560"},   {"05", 60, "D0501", "D0560"},
               {"7", 60, "D0701", "D0760"},   {"123", 60, "D12301", "D12360"},
               {"A3", 60, "DA301", "DA360"},  {"5", 0, nullptr, nullptr},
               {"", 60, nullptr, nullptr}};
  for (auto& c : cases) {
    QStringList n = BuildRewoundNames(c.machine, c.positions);
    if (!c.first) {
      EXPECT_TRUE(n.isEmpty()) << c.machine;
      continue;
    }
    ASSERT_EQ(n.size(), c.positions) << c.machine;
    EXPECT_EQ(n.first(), c.first) << c.machine;
    EXPECT_EQ(n.last(), c.last) << c.machine;
  }
}

TEST(TrimText, RemovesControlCharactersAndBlanksOnly) {
  EXPECT_EQ(TrimText("  7\t"), "7");
  // Control characters and blanks are mixed at both ends, so trimming only one kind would leave
  // some behind.
  EXPECT_EQ(TrimText(QString("\x01 K12 \x1f")), "K12");
  EXPECT_EQ(TrimText("a b"), "a b");
  EXPECT_EQ(TrimText(QString::fromUtf8("\u3000x")), QString::fromUtf8("\u3000x"))
      << "an ideographic space is above code 33 and stays";
}
