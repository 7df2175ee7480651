// The paths nobody listed: random sequences of what an operator does with the
// real window (pages, machine numbers with Enter, Tab or neither, the page's
// boxes and ranges, entries, sheet settings from 0 to their extremes,
// selections, preview pages), and after every step the one promise that
// matters: what 打印 sends and what the preview shows are the same labels in
// the same cells, and they are the labels the active page's visible entries
// define (worked out by tests/app/operator_reference.*), or nothing is
// printed and a box says why. 导出PDF is checked the same way as a step of
// its own. A failing sequence is shrunk to its shortest form and printed;
// each one found stays below as a named case.
//
// QINGHE_PROPERTY_STEPS asks for a longer run (say 100000 steps); RC_PARAMS
// passes RapidCheck's own settings (seed=..., max_size=...).
#include "tests/app/operator_steps.h"

#include <gtest/gtest.h>

using namespace operator_steps;

namespace {

// A new window offline, as the desk has it before (or without) the databases.
struct TOfflineDesk {
  TWindowDriver Driver{QStringLiteral("operator-paths.cfg")};
  TDesk Desk{Driver.W(), Driver.Ui};
};

}  // namespace

TEST(OperatorPaths, WhatIsPrintedIsWhatTheActivePageDefines) {
  // Sequences of up to 40 steps, a new window for each, about 11 steps a
  // sequence on average (RapidCheck grows them from short to long; measured
  // 73,891 steps in 6,666 sequences).
  EXPECT_TRUE((CheckOperatorPaths<SwitchPage, TypeNumber, ClickPageControl, SetSpin, Entry,
                                  ToggleContent, Select, TurnPreview, FillPage, FillPage, Export,
                                  Reprint>(
      "the print is the active page's", StepsWanted(2500), 40, 11, [](auto sequence) {
        TOfflineDesk offline;
        sequence(offline.Desk);
      })))
      << "the shrunk sequence is printed above";
}

// ---- Sequences the property found, kept as they were shrunk ----

namespace {
void Replay(const std::vector<std::shared_ptr<const TCommand>>& steps) {
  TOfflineDesk offline;
  operator_steps::Replay(offline.Desk, steps);
}
}  // namespace

// The preview said the sheet's problem while 打印 said the entries' first.
TEST(OperatorPaths, PreviewSaysWhatPrintSaysFirst) {
  Replay({std::make_shared<SetSpin>(2, 3)});  // rows 4: labels 6.2 mm high
}

// One column of 100 mm: the quality mark, as high as its 9 mm strip, ran
// 18 mm upward out of its 12.5 mm label into the one above.
TEST(OperatorPaths, QualityMarkOnAWideLowLabel) {
  Replay({std::make_shared<SetSpin>(3, 0), std::make_shared<FillPage>(0)});
}

// Paper 999.9 mm high: the short name and mark, sized by the header line's
// height alone, ran out of the 25 mm wide label into its neighbours.
TEST(OperatorPaths, HeaderOnAVeryTallLabel) {
  Replay({std::make_shared<SetSpin>(5, 7), std::make_shared<FillPage>(0)});
}

// Paper 5 x 100 mm: the sheet in the preview is a sliver too narrow for the
// reason that nothing prints, which must still be shown.
TEST(OperatorPaths, ReasonShownBesideASliverOfASheet) {
  Replay({std::make_shared<SetSpin>(4, 1), std::make_shared<SetSpin>(5, 9)});
}

// BF 12 filled; "7" typed without Enter, the J range changed (which rebuilds
// the list), "12" typed back: the list had been rebuilt for 7 under machine
// 12's entries, and 打印 printed 7's positions.
TEST(OperatorPaths, ARebuildWhileANumberIsTypedKeepsTheTakenNumbersList) {
  Replay({std::make_shared<FillPage>(0), std::make_shared<TypeNumber>(1, 2),
          std::make_shared<SetSpin>(0, 0), std::make_shared<TypeNumber>(0, 2)});
}

// A sample run, 打样3, exported after a visit to the other page: the PDF's
// text splits "打样" from "3L01S1@240301" into two words, which the reading
// of the export took for a label of machine 3 (the test's reading, not the
// program, was at fault; found by the long property run).
TEST(OperatorPaths, ASampleRunsExportReadsWhole) {
  Replay({std::make_shared<TypeNumber>(5, 0), std::make_shared<SwitchPage>(1),
          std::make_shared<FillPage>(0), std::make_shared<SwitchPage>(0),
          std::make_shared<Export>()});
}

// Without the company, the batch line and one more content line, the last
// cell's date line ends where a word of the next text begins: the reading
// must not take the two for one (a reading that joined every touching word
// lost that label).
TEST(OperatorPaths, AnExportedDateLineReadsAlone) {
  Replay({std::make_shared<ToggleContent>(1), std::make_shared<ToggleContent>(0),
          std::make_shared<FillPage>(0), std::make_shared<ToggleContent>(4),
          std::make_shared<Export>()});
}

// Paper 999.9 x 30 mm: in the preview, the short name's line is so low that
// "澜岳" and "VLK", two texts side by side, sit on one baseline, and the
// recording took them for one text (the recording was at fault, not the
// painter; found by the long property run).
TEST(OperatorPaths, NameAndMarkOnOneBaselineStayTwoTexts) {
  Replay({std::make_shared<SetSpin>(4, 7), std::make_shared<SetSpin>(5, 5),
          std::make_shared<FillPage>(0)});
}
