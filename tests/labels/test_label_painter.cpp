// The label painter against a surface with fixed metrics: exact geometry in
// device units, which lines appear, and what they say.
#include "labels/label_painter.h"
#include "tests/labels/label_test_data.h"
#include "tests/labels/recording_surface.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
using TCall = TRecordingSurface::TCall;
// The margins are 5 % of each side, 20 and 7, which leaves (20,7)-(380,143), 360 x 136. The
// quality strip takes a tenth of that width, 36, so the lines end at 344. Most expected numbers
// below follow from these.
const TRect kCell{0, 0, 400, 150};

// UTF-8, so that Chinese texts compare with plain literals and show readably in a failure.
std::string S(const QString& s) { return s.toStdString(); }

// Each call draws on a fresh surface, so its records belong to this one label.
TRecordingSurface Draw(const TLabelEntries& e, int index = 0, const TRect& cell = kCell) {
  TRecordingSurface canvas;
  DrawLabel(canvas, cell, index, e);
  return canvas;
}

// The rectangle texts in drawing order.
QStringList RectTexts(const TRecordingSurface& c) {
  // With full entries the order is spec, batch, nylon, date: the tests below pick a line by index
  // 0 to 3. Without a spec text the others move up by one.
  QStringList out;
  for (const auto& r : c.OfCall(TCall::TextRect)) out.append(r.Text);
  return out;
}
}  // namespace

// Pins the whole layout for one cell. The four lines weigh 25, 25, 20 and 20, 90 in all, and share
// the inner height of 136 with the fractions dropped: 136 * 25 / 90 = 37 and 136 * 20 / 90 = 30.
TEST(LabelPainter, FullCellOf400By150) {
  const TRecordingSurface c = Draw(FullEntries());
  const auto drawn = c.Drawn();
  // ASSERT, not EXPECT: the indexes 0 to 6 below need all seven records.
  ASSERT_EQ(drawn.size(), 7);

  // Header line (20,7)-(344,44), 37 high: short name 22 high, 7 below the top.
  const auto name = drawn[0];
  EXPECT_EQ(name.Call, TCall::TextOut);
  EXPECT_EQ(S(name.Text), "澜岳");
  // Centred in the line: (37 - 22) / 2 = 7, added to the top at 7, gives 14.
  EXPECT_EQ(name.At, QPoint(20, 14));
  // 60 % of the line's 37, rounded down; the mark's 11 is 30 % of it.
  EXPECT_EQ(name.Height, 22);
  EXPECT_EQ(S(name.Face), "楷体");
  EXPECT_TRUE(name.Bold);
  EXPECT_FALSE(name.Italic);

  // The mark follows the short name (2 x 22 wide), at the line's top, 11 high.
  const auto mark = drawn[1];
  EXPECT_EQ(S(mark.Text), "VLK");
  EXPECT_EQ(mark.At, QPoint(64, 7));
  EXPECT_EQ(mark.Height, 11);
  EXPECT_EQ(S(mark.Face), "Arial");
  EXPECT_TRUE(mark.Bold);
  EXPECT_TRUE(mark.Italic);

  // The 规格 text starts after "VLK" and a gap of one "M" (4 x 5 = 22
  // at height 11) and ends where the strip begins.
  const auto spec = drawn[2];
  EXPECT_EQ(spec.Call, TCall::TextRect);
  EXPECT_EQ(S(spec.Text), "20D-70D");
  // "VLK" and "M" are measured as one text: 4 * 11 / 2 = 22, and 64 + 22 = 86. Measured apart they
  // would give 16 + 5 = 21 and a left edge of 85.
  EXPECT_EQ(spec.Rect, (TRect{86, 7, 344, 44}));
  EXPECT_EQ(spec.Height, 37);
  EXPECT_EQ(S(spec.Face), "Arial");
  EXPECT_FALSE(spec.Bold);
  EXPECT_FALSE(spec.Italic);

  const auto batch = drawn[3];
  EXPECT_EQ(S(batch.Text), "K1234 S捻");
  EXPECT_EQ(batch.Rect, (TRect{20, 44, 344, 81}));
  // Nine half heights at 37 are 166 wide, well within 324, so the text keeps the full height of
  // its line.
  EXPECT_EQ(batch.Height, 37);
  EXPECT_EQ(S(batch.Face), "Times New Roman");
  EXPECT_TRUE(batch.Bold);

  // The nylon line is fitted to 90 % of its 30 units.
  const auto nylon = drawn[4];
  EXPECT_EQ(S(nylon.Text), "半光 有光");
  EXPECT_EQ(nylon.Rect, (TRect{20, 81, 344, 111}));
  // 30 * 90 / 100 = 27; nine half heights at 27 are 121 wide, so the width does not shrink it
  // further.
  EXPECT_EQ(nylon.Height, 27);
  EXPECT_EQ(S(nylon.Face), "楷体");
  EXPECT_FALSE(nylon.Bold);

  // Two units stay empty below the last line (inner bottom 143).
  const auto date = drawn[5];
  EXPECT_EQ(S(date.Text), "12L01S1@240301");
  EXPECT_EQ(date.Rect, (TRect{20, 111, 344, 141}));
  EXPECT_EQ(date.Height, 30);
  EXPECT_EQ(S(date.Face), "Times New Roman");
  EXPECT_TRUE(date.Bold);

  // Strip of 36 at the right: the mark is 36 high, turned a quarter, and
  // starts at the lines' right end, w/2 below the inner centre (75).
  const auto quality = drawn[6];
  EXPECT_EQ(quality.Call, TCall::TextOut);
  EXPECT_EQ(S(quality.Text), "检①");
  EXPECT_EQ(quality.Height, 36);
  EXPECT_EQ(quality.Orientation, 900);
  EXPECT_EQ(S(quality.Face), "宋体");
  EXPECT_FALSE(quality.Bold);
  EXPECT_FALSE(quality.Italic);
  // Turned by 90 degrees, the text runs upward from its starting point: 72 long, from 111 to 39,
  // which puts its middle at 75.
  EXPECT_EQ(quality.At, QPoint(344, 75 + 72 / 2));
}

// The preparation has to come before any text, not merely happen somewhere in the call.
TEST(LabelPainter, PreparesTheCanvasBeforeTheFirstText) {
  const TRecordingSurface c = Draw(FullEntries());
  ASSERT_FALSE(c.Records().isEmpty());
  // -1 stands for "not seen". If no text were drawn, firstText would stay -1 and the last
  // comparison would fail, so an empty label cannot pass.
  int prepare = -1, firstText = -1;
  for (int i = 0; i < c.Records().size(); ++i) {
    if (c.Records()[i].Call == TCall::Prepare && prepare < 0) prepare = i;
    if ((c.Records()[i].Call == TCall::TextOut || c.Records()[i].Call == TCall::TextRect) &&
        firstText < 0)
      firstText = i;
  }
  EXPECT_GE(prepare, 0);
  EXPECT_LT(prepare, firstText);
}

// The orientation is state of the canvas: left turned, it would also turn whatever is drawn next
// on the same canvas.
TEST(LabelPainter, RotatedMarkTurnsThenTurnsBack) {
  const TRecordingSurface c = Draw(FullEntries());
  const auto orientations = c.OfCall(TCall::Orientation);
  ASSERT_EQ(orientations.size(), 2);
  EXPECT_EQ(orientations[0].Orientation, 900);
  EXPECT_EQ(orientations[1].Orientation, 0);
  // Nothing but the mark is drawn turned, and the canvas ends unturned.
  for (const auto& r : c.Drawn())
    EXPECT_EQ(r.Orientation, S(r.Text) == "检①" ? 900 : 0) << S(r.Text);
  // The turn back must be the very last call, so no record of any kind may follow it.
  EXPECT_EQ(c.Records().last().Call, TCall::Orientation);
  EXPECT_EQ(c.Records().last().Orientation, 0);
}

// The strip shows "检" and the grade's last character, whatever stands before it: "一等品A③" gives
// "检③".
TEST(LabelPainter, QualityMarkIsTheLastCharacterOfTheGrade) {
  struct TCase {
    const char* name;
    int index;
    const char* mark;
  } cases[] = {{"优等品①", 1, "检①"}, {"一等品②", 2, "检②"}, {"一等品A③", 3, "检③"}};
  for (const auto& k : cases) {
    TLabelEntries e = FullEntries();
    // Index into QualityItems of FullEntries(), where 0 is "无"; the name in the table serves the
    // failure message only.
    e.QualityIndex = k.index;
    const TRecordingSurface c = Draw(e);
    const auto marks = c.OfCall(TCall::TextOut);
    // Short name, "VLK" and quality mark, in that order, so the last one is the mark.
    ASSERT_EQ(marks.size(), 3) << k.name;
    EXPECT_EQ(S(marks.last().Text), k.mark) << k.name;
  }
}

// On a wide, low label the mark as high as its strip is wide would be longer
// than the label is high and reach into the label above: it is made smaller
// to fit; where it fits, it keeps the strip's width as its height.
TEST(LabelPainter, QualityMarkStaysInsideItsLabel) {
  struct TCase {
    const char* name;
    TRect cell;
    int height;  // of the mark
  } cases[] = {
      {"400x150: 36, fits", kCell, 36},
      // Inner 900 x 90, strip 90: "检①" would run 180 upward in 90.
      {"1000x100: shrunk to 44", TRect{0, 0, 1000, 100}, 90 * 90 / 180 - 1},
  };
  for (const auto& k : cases) {
    const TRecordingSurface c = Draw(FullEntries(), 0, k.cell);
    const auto mark = c.DrawnText(QStringLiteral("检①"));
    EXPECT_EQ(mark.Height, k.height) << k.name;
    const int length = TRecordingSurface::WidthAt(mark.Text, mark.Height);
    // Works out the 5 % margins anew from the cell, with the division cutting off as in the
    // expected geometry above.
    const int innerTop = k.cell.Top + (k.cell.Bottom - k.cell.Top) * 5 / 100;
    const int innerBottom = k.cell.Bottom - (k.cell.Bottom - k.cell.Top) * 5 / 100;
    EXPECT_LE(mark.At.y(), innerBottom) << k.name;
    // The text runs upward, so its far end is the starting y less its length.
    EXPECT_GE(mark.At.y() - length, innerTop) << k.name;
  }
}

// On a label far higher than wide (a sheet of 999.9 mm), the short name and
// the mark at their share of the header line would run past the label's
// right edge: they shrink together to fit; a usual label keeps them.
TEST(LabelPainter, ShortNameAndMarkStayInsideTheLabel) {
  struct TCase {
    const char* name;
    TRect cell;
    int nameHeight, markHeight;
  } cases[] = {
      {"400x150: 22 and 11", kCell, 22, 11},
      // Header line 500 high: 300 and 150 would need 900 of the 81 there are.
      {"100x2000: 26 and 12", TRect{0, 0, 100, 2000}, 300 * 81 / 900 - 1, 150 * 81 / 900 - 1},
  };
  for (const auto& k : cases) {
    const TRecordingSurface c = Draw(FullEntries(), 0, k.cell);
    const auto name = c.DrawnText(QStringLiteral("澜岳"));
    const auto mark = c.DrawnText(QStringLiteral("VLK"));
    EXPECT_EQ(name.Height, k.nameHeight) << k.name;
    EXPECT_EQ(mark.Height, k.markHeight) << k.name;
    for (const auto& r : c.OfCall(TCall::TextOut)) {
      // The quality mark runs upward, so its length says nothing about the right edge.
      if (r.Orientation != 0) continue;
      EXPECT_LE(r.At.x() + TRecordingSurface::WidthAt(r.Text, r.Height), k.cell.Right)
          << k.name << ": " << S(r.Text);
    }
    for (const auto& r : c.OfCall(TCall::TextRect)) {
      // The header leaves little or no room for the spec here; its rectangle may be narrow but
      // must not turn inside out.
      EXPECT_LE(r.Rect.Left, r.Rect.Right) << k.name << ": " << S(r.Text);
      EXPECT_LE(r.Rect.Right, k.cell.Right) << k.name << ": " << S(r.Text);
    }
  }
}

// The two switches choose the parts around the first separator: nylonSpec what stands before it,
// fibers what follows. A slash counts as a dash, and a text without a separator is shown whole by
// either switch.
struct TSpecCase {
  const char* name;
  const char* spec;
  bool nylonSpec, fibers;
  const char* shown;  // nullptr: no spec text
};

class SpecSplit : public testing::TestWithParam<TSpecCase> {};

TEST_P(SpecSplit, HeaderShows) {
  const TSpecCase& k = GetParam();
  TLabelEntries e = FullEntries();
  e.CySpec = QString::fromUtf8(k.spec);
  e.IncludeNylonSpec = k.nylonSpec;
  e.IncludeNylonFibers = k.fibers;
  const TRecordingSurface c = Draw(e);
  const QStringList texts = RectTexts(c);
  // The batch line always follows at the same place: the header keeps its
  // share even when it shows no spec.
  ASSERT_GE(texts.size(), 1);
  // Twist 0 looks for an S in the position, and index 0 is "12L01S1", hence the suffix " S捻".
  const QString batch = QStringLiteral("K1234 S捻");
  EXPECT_EQ(c.DrawnText(batch).Rect, (TRect{20, 44, 344, 81}));
  if (k.shown) {
    // Spec, batch, nylon and date; without a spec text three remain and the batch comes first.
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(S(texts[0]), k.shown);
  } else {
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0], batch);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpecSplit,
    testing::Values(TSpecCase{"slash_both", "A/B", true, true, "A-B"},
                    TSpecCase{"slash_spec_only", "A/B", true, false, "A"},
                    TSpecCase{"slash_fibers_only", "A/B", false, true, "B"},
                    TSpecCase{"slash_neither", "A/B", false, false, nullptr},
                    TSpecCase{"dashes_both", "A-B-C", true, true, "A-B-C"},
                    TSpecCase{"dashes_spec_only", "A-B-C", true, false, "A"},
                    TSpecCase{"dashes_fibers_only", "A-B-C", false, true, "B-C"},
                    TSpecCase{"slash_then_dash_fibers", "A/B-C", false, true, "B-C"},
                    TSpecCase{"no_separator_both", "20D", true, true, "20D"},
                    TSpecCase{"no_separator_spec_only", "20D", true, false, "20D"},
                    TSpecCase{"no_separator_fibers_only", "20D", false, true, "20D"},
                    TSpecCase{"blanks_trimmed", " \t20D/70D  ", true, true, "20D-70D"},
                    TSpecCase{"empty_spec_only", "", true, false, nullptr},
                    TSpecCase{"empty_both", "", true, true, nullptr},
                    TSpecCase{"blanks_only", "   ", true, true, nullptr}),
    [](const testing::TestParamInfo<TSpecCase>& i) { return std::string(i.param.name); });

// The switches, not the text, give the header its share: with the spec boxes on and nothing to
// show, the batch line still starts at 44.
TEST(LabelPainter, EmptySpecWithoutCompanyKeepsTheHeaderEmpty) {
  TLabelEntries e = FullEntries();
  e.IncludeVLK = false;
  e.CySpec.clear();
  const TRecordingSurface c = Draw(e);
  EXPECT_EQ(c.OfCall(TCall::TextOut).size(), 1);  // the quality mark only
  EXPECT_EQ(c.DrawnText(QStringLiteral("K1234 S捻")).Rect, (TRect{20, 44, 344, 81}));
}

// Without the short name and "VLK" there is no 66 units of offset, so the rectangle begins at the
// inner left edge, 20 instead of 86.
TEST(LabelPainter, SpecWithoutCompanyStartsAtTheLeft) {
  TLabelEntries e = FullEntries();
  e.IncludeVLK = false;
  const TRecordingSurface c = Draw(e);
  EXPECT_EQ(c.DrawnText(QStringLiteral("20D-70D")).Rect, (TRect{20, 7, 344, 44}));
}

// dirs is the DirsIndex: 0 decides by the position, 1 is always S, 2 always Z. The others tested,
// -1, 3 and 4, give "无捻", which follows the batch number without a blank.
struct TTwistCase {
  const char* name;
  int dirs;
  int position;  // into FullEntries().Positions
  const char* suffix;
};

class Twist : public testing::TestWithParam<TTwistCase> {};

TEST_P(Twist, Suffix) {
  const TTwistCase& k = GetParam();
  TLabelEntries e = FullEntries();
  e.DirsIndex = k.dirs;
  EXPECT_EQ(S(TwistSuffix(e, k.position)), k.suffix);
  // Draws the label at the same index, so the painter must ask for the twist of its own position
  // and not of the first one.
  const TRecordingSurface c = Draw(e, k.position);
  // value() returns an empty string when the line is missing, so the comparison fails instead of
  // reading past the list.
  EXPECT_EQ(S(RectTexts(c).value(1)), std::string("K1234") + k.suffix);
}

// The position is searched as a whole: "S5L01X1" has its S in the machine part, not in the tier,
// and still counts as S. With index 1 or 2 the position does not matter, which is why single_S
// uses one without an S and single_Z one with it.
INSTANTIATE_TEST_SUITE_P(Table, Twist,
                         testing::Values(TTwistCase{"none_selected", -1, 0, "无捻"},
                                         TTwistCase{"mixed_upper_tier", 0, 0, " S捻"},
                                         TTwistCase{"mixed_lower_tier", 0, 1, " Z捻"},
                                         TTwistCase{"mixed_S_in_machine_part", 0, 2, " S捻"},
                                         TTwistCase{"single_S", 1, 1, " S捻"},
                                         TTwistCase{"single_Z", 2, 0, " Z捻"},
                                         TTwistCase{"double_covered", 3, 0, "无捻"},
                                         TTwistCase{"beyond_the_items", 4, 0, "无捻"}),
                         [](const testing::TestParamInfo<TTwistCase>& i) {
                           // The names become part of the test names, so they must be unique and
                           // made of letters, digits and underscores.
                           return std::string(i.param.name);
                         });

// The small s in "12l01s1" does not count, so the position falls to the Z side.
TEST(LabelPainter, MixedTwistLooksForCapitalSOnly) {
  TLabelEntries e = FullEntries();
  e.Positions = {QStringLiteral("12l01s1")};
  EXPECT_EQ(S(TwistSuffix(e, 0)), " Z捻");
}

TEST(LabelPainter, BatchNumberIsTrimmed) {
  TLabelEntries e = FullEntries();
  e.CyNo = QStringLiteral("  K1234\t");
  // No twist selected: the suffix has no blank of its own, so a tab left behind the number would
  // show.
  e.DirsIndex = -1;
  const TRecordingSurface c = Draw(e);
  EXPECT_EQ(S(RectTexts(c).value(1)), "K1234无捻");
}

// Class and gloss are joined by one blank even when the gloss is empty: " 半光" keeps its leading
// blank and gains a trailing one.
TEST(LabelPainter, NylonLineIsNotTrimmed) {
  TLabelEntries e = FullEntries();
  e.NylonClass = QStringLiteral(" 半光");
  e.NylonGloss.clear();
  const TRecordingSurface c = Draw(e);
  EXPECT_EQ(S(RectTexts(c).value(2)), " 半光 ");
}

// Looks at texts only; font settings or a preparation recorded on the way would not fail it.
TEST(LabelPainter, AllContentBoxesClearedDrawsNothing) {
  const TRecordingSurface c = Draw(NoContentEntries());
  EXPECT_TRUE(c.Drawn().isEmpty());
}

// The strip does not depend on the lines: the mark has the same place and size as on the full
// label.
TEST(LabelPainter, OnlyTheQualityStrip) {
  TLabelEntries e = NoContentEntries();
  e.IncludeQualityLevel = true;
  const TRecordingSurface c = Draw(e);
  const auto drawn = c.Drawn();
  ASSERT_EQ(drawn.size(), 1);
  EXPECT_EQ(S(drawn[0].Text), "检①");
  EXPECT_EQ(drawn[0].Orientation, 900);
  EXPECT_EQ(drawn[0].At, QPoint(344, 111));
  EXPECT_EQ(drawn[0].Height, 36);
}

// Item 0 is "无". Without a strip the lines take its 36 units and reach the inner right edge, 344 +
// 36 = 380.
TEST(LabelPainter, FirstQualityItemGivesNoStrip) {
  TLabelEntries e = FullEntries();
  e.QualityIndex = 0;
  const TRecordingSurface c = Draw(e);
  EXPECT_TRUE(c.OfCall(TCall::Orientation).isEmpty());
  for (const auto& r : c.OfCall(TCall::TextRect)) EXPECT_EQ(r.Rect.Right, 380) << S(r.Text);
  EXPECT_EQ(c.OfCall(TCall::TextOut).size(), 2);  // 澜岳 and VLK
}

// -1 must be caught before it is used as an index into QualityItems.
TEST(LabelPainter, NoQualityGradeChosenGivesNoStrip) {
  TLabelEntries e = FullEntries();
  e.QualityIndex = -1;
  const TRecordingSurface c = Draw(e);
  EXPECT_TRUE(c.OfCall(TCall::Orientation).isEmpty());
  EXPECT_EQ(c.DrawnText(QStringLiteral("K1234 S捻")).Rect.Right, 380);
}

// A grade is still chosen here, index 1, so the switch alone has to take the strip away.
TEST(LabelPainter, QualityBoxClearedGivesNoStrip) {
  TLabelEntries e = FullEntries();
  e.IncludeQualityLevel = false;
  const TRecordingSurface c = Draw(e);
  EXPECT_TRUE(c.OfCall(TCall::Orientation).isEmpty());
  EXPECT_EQ(c.DrawnText(QStringLiteral("K1234 S捻")).Rect.Right, 380);
}

// Three positions make 3 the first index past the end. Records() rather than Drawn() is checked:
// not even the preparation may reach the canvas.
TEST(LabelPainter, PositionOutsideTheListDrawsNothing) {
  for (int index : {3, 4, 1000, -1}) {
    const TRecordingSurface c = Draw(FullEntries(), index);
    EXPECT_TRUE(c.Records().isEmpty()) << index;
  }
}

// Lines that are off give their weight to the rest. Header and batch weigh 25, nylon and date 20,
// so two lines divide 136 by 45, and each starts where the one above ends: 7 + 75 = 82, 82 + 60 =
// 142.
TEST(LabelPainter, LinesShareTheHeightByWeight) {
  struct TCase {
    const char* name;
    // Applied to fresh full entries for each case, so no case inherits the switches of the one
    // before.
    std::function<void(TLabelEntries&)> change;
    QList<TRect> rects;  // rectangle texts top to bottom
  } cases[] = {
      // 136 x 25/45 = 75, 136 x 20/45 = 60.
      {"batch_and_date",
       [](TLabelEntries& e) {
         e.IncludeVLK = e.IncludeNylonSpec = e.IncludeNylonFibers = false;
         e.IncludeNylonCharacter = false;
       },
       {TRect{20, 7, 344, 82}, TRect{20, 82, 344, 142}}},
      // One line takes the whole inner height.
      {"date_only",
       [](TLabelEntries& e) {
         e.IncludeVLK = e.IncludeNylonSpec = e.IncludeNylonFibers = false;
         e.IncludeCyInfo = e.IncludeNylonCharacter = false;
       },
       {TRect{20, 7, 344, 143}}},
      // The header counts when only the fibre count is on.
      {"fibers_header_and_nylon",
       [](TLabelEntries& e) {
         e.IncludeVLK = e.IncludeNylonSpec = false;
         e.IncludeCyInfo = e.IncludeDateAndPos = false;
       },
       {TRect{20, 7, 344, 82}, TRect{20, 82, 344, 142}}},
  };
  for (const auto& k : cases) {
    TLabelEntries e = FullEntries();
    k.change(e);
    const TRecordingSurface c = Draw(e);
    QList<TRect> rects;
    for (const auto& r : c.OfCall(TCall::TextRect)) rects.append(r.Rect);
    // Compares the whole list, so a surplus or missing line fails as well as a moved one.
    EXPECT_EQ(rects, k.rects) << k.name;
  }
}

// The line is position, "@" and the date as two digits each of year, month and day: 31 December
// 2009 gives 091231. Page 1 puts the rewind source in front of the position; page 0 leaves it out
// even when it is filled in.
TEST(LabelPainter, DateAndPositionLine) {
  struct TCase {
    const char* name;
    int page;
    const char* source;
    QStringList positions;
    QDate date;
    const char* text;
  } cases[] = {
      {"covered_page_ignores_source", 0, "5", {"12L01S1"}, QDate(2024, 3, 1), "12L01S1@240301"},
      {"rewound_first_rewinding", 1, "5", {"D0501"}, QDate(2024, 3, 1), "5D0501@240301"},
      {"rewound_second_rewinding", 1, "A", {"D0501"}, QDate(2009, 12, 31), "AD0501@091231"},
      {"rewound_no_source", 1, "", {"D0501"}, QDate(2024, 1, 5), "D0501@240105"},
  };
  for (const auto& k : cases) {
    TLabelEntries e = FullEntries();
    e.PageIndex = k.page;
    e.RewindSource = QString::fromUtf8(k.source);
    e.Positions = k.positions;
    e.Date = k.date;
    // A fixed twist keeps the batch line the same whatever the position is called.
    e.DirsIndex = 1;
    const TRecordingSurface c = Draw(e);
    // The fourth text, after spec, batch and nylon.
    EXPECT_EQ(S(RectTexts(c).value(3)), k.text) << k.name;
  }
}

// Margins and shares must come from the cell's size and not from its coordinates: every expected
// number is the one from the first test plus 1000 across or 2000 down.
TEST(LabelPainter, CellAwayFromTheOrigin) {
  // Cell (1000, 2000)-(1400, 2150): the same label shifted.
  const TRecordingSurface c = Draw(FullEntries(), 0, TRect{1000, 2000, 1400, 2150});
  EXPECT_EQ(c.DrawnText(QStringLiteral("澜岳")).At, QPoint(1020, 2014));
  EXPECT_EQ(c.DrawnText(QStringLiteral("K1234 S捻")).Rect, (TRect{1020, 2044, 1344, 2081}));
  EXPECT_EQ(c.DrawnText(QStringLiteral("检①")).At, QPoint(1344, 2111));
}

TEST(LabelPainter, LongTextsAreFittedToTheirLine) {
  TLabelEntries e = FullEntries();
  // 40 ASCII characters at 37 would be 740 wide on a 324-wide line.
  e.CyNo = QString(38, QChar('K'));
  e.DirsIndex = -1;  // "无捻": 2 CJK characters, so 38 + 4 halves = 42 halves
  const TRecordingSurface c = Draw(e);
  const auto batch = c.DrawnText(QString(38, QChar('K')) + QStringLiteral("无捻"));
  // FitFontHeight: 324 x 37 div (42 x 37 / 2 = 777) - 1 = 14.
  EXPECT_EQ(batch.Height, 324 * 37 / 777 - 1);
  EXPECT_LE(TRecordingSurface::WidthAt(batch.Text, batch.Height), 324);
}

// Start is 7 in all rows, a height no fitted row expects, so a result of 7 shows that the font was
// not touched.
struct TFitCase {
  const char* name;
  int start;  // font height before the call
  int height;
  int maxWidth;
  const char* text;
  int expected;  // font height after the call
};

class Fit : public testing::TestWithParam<TFitCase> {};

TEST_P(Fit, FontHeight) {
  const TFitCase& k = GetParam();
  TRecordingSurface c;
  c.SetFontHeight(k.start);
  // Empties the records only; the font height stays at the starting value.
  c.Clear();
  FitFontHeight(c, k.height, k.maxWidth, QString::fromUtf8(k.text));
  EXPECT_EQ(c.FontHeight(), k.expected);
}

// A text that is too wide gets maxWidth * height / width - 1. One unit too wide: 199 * 40 / 200 =
// 39, less one is 38, which is 190 wide. An empty text has width 0 and fits any positive width.
INSTANTIATE_TEST_SUITE_P(Table, Fit,
                         testing::Values(
                             // 10 halves at 40 = 200 wide.
                             TFitCase{"fits", 7, 40, 200, "ABCDEFGHIJ", 40},
                             TFitCase{"fits_with_room", 7, 40, 1000, "ABCDEFGHIJ", 40},
                             // Twice too wide: 100 x 40 div 200 - 1 = 19, about half minus one.
                             TFitCase{"twice_too_wide", 7, 40, 100, "ABCDEFGHIJ", 19},
                             TFitCase{"cjk_twice_too_wide", 7, 40, 40, "检检", 19},
                             TFitCase{"one_unit_too_wide", 7, 40, 199, "ABCDEFGHIJ", 38},
                             // 1 x 40 div 200 - 1 = -1: clamped to 1 instead of a zero-size font.
                             TFitCase{"clamped_to_one", 7, 40, 1, "ABCDEFGHIJ", 1},
                             TFitCase{"zero_height_leaves_font", 7, 0, 200, "ABCDEFGHIJ", 7},
                             TFitCase{"negative_height_leaves_font", 7, -3, 200, "ABCDEFGHIJ", 7},
                             TFitCase{"zero_width_leaves_font", 7, 40, 0, "ABCDEFGHIJ", 7},
                             TFitCase{"negative_width_leaves_font", 7, 40, -5, "ABCDEFGHIJ", 7},
                             TFitCase{"empty_text", 7, 40, 10, "", 40}),
                         [](const testing::TestParamInfo<TFitCase>& i) {
                           return std::string(i.param.name);
                         });

// The caller chooses face and style, so fitting may touch the height alone.
TEST(LabelPainter, FittingNeverGrowsAndSetsNoFaceOrStyle) {
  TRecordingSurface c;
  c.SetFontFace(QStringLiteral("Arial"));
  // Drops the record of the face set above, so that what follows comes from the fitting.
  c.Clear();
  FitFontHeight(c, 40, 100, QStringLiteral("ABCDEFGHIJ"));
  for (const auto& r : c.Records()) EXPECT_EQ(r.Call, TCall::Height);
  // First the wanted height, because the surface measures with the font it has; then the fitted
  // one, 100 * 40 / 200 - 1 = 19.
  ASSERT_EQ(c.Records().size(), 2);
  EXPECT_EQ(c.Records()[0].Height, 40);
  EXPECT_EQ(c.Records()[1].Height, 19);
}

// In these cells margins and line shares round down to nothing: 3 * 25 / 90 is 0. Drawing must get
// through without dividing by zero or asking for a negative font height; whether any text appears
// is left open.
TEST(LabelPainter, TinyCellDoesNotFail) {
  for (const TRect& cell : {TRect{0, 0, 0, 0}, TRect{0, 0, 5, 3}, TRect{10, 10, 12, 11}}) {
    TRecordingSurface c;
    DrawLabel(c, cell, 0, FullEntries());
    for (const auto& r : c.Drawn()) EXPECT_GE(r.Height, 0) << S(r.Text);
  }
}
