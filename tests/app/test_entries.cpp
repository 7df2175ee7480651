// The label entries of the real window driven as an operator would: the
// content boxes that follow the batch number and the page, the source of
// rewound yarn, the twist refusal of the rewound page, and the checks run
// before preview and printing.
#include "app/controls.h"
#include "tests/app/window_driver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {
// Gives gtest a UTF-8 std::string, which it prints as readable text when a comparison fails.
std::string S(const QString& s) { return s.toStdString(); }

// One row of the EntryRules table: act drives a fresh window, then the fields that are set are
// compared with it. The rows use designated initialisers, which must follow the order of
// declaration, so moving a field here breaks rows that name it.
struct TEntryCase {
  const char* name;
  // May hold expectations of its own for states in the middle of the actions, such as the workroom
  // list being open before a choice is made.
  std::function<void(TWindowDriver&)> act;
  // What must hold afterwards; unset fields are not checked.
  std::optional<bool> dateAndPos = {}, fibers = {}, nylonCharacter = {}, nylonSpec = {};
  // An empty string is a set value: it demands that there is no source, while an unset field
  // demands nothing.
  std::optional<QString> source = {}, caption = {};
  std::optional<bool> firstRewind = {}, secondRewind = {}, workroomVisible = {};
  // -1 stands for no item chosen, in the workroom list as in the twist group.
  std::optional<int> workroomIndex = {}, dirs = {};
  // Not optional like the fields above: a row that leaves it out demands that no error box came
  // up.
  QStringList errors = {};
};

// gtest prints the parameter of a failed test through this; without it the row would show as a
// dump of bytes.
std::ostream& operator<<(std::ostream& os, const TEntryCase& k) { return os << k.name; }

class EntryRules : public testing::TestWithParam<TEntryCase> {};

// Checks with EXPECT throughout, so one run reports all the fields of a row that are wrong, not
// just the first.
TEST_P(EntryRules, AfterOperatorActions) {
  const TEntryCase& k = GetParam();
  // A new window for each row: the rows count on its starting state and must not see what another
  // row left behind.
  TWindowDriver d;
  TfmMain& w = d.W();
  k.act(d);
  // Asks whether the field is set, not whether it is true; a row with .dateAndPos = false gets its
  // comparison too.
  if (k.dateAndPos) {
    EXPECT_EQ(w.chbIncludeDateAndPos->isChecked(), *k.dateAndPos);
  }
  if (k.fibers) {
    EXPECT_EQ(w.chbIncludeNylonFibers->isChecked(), *k.fibers);
  }
  if (k.nylonCharacter) {
    EXPECT_EQ(w.chbIncludeNylonCharacter->isChecked(), *k.nylonCharacter);
  }
  if (k.nylonSpec) {
    EXPECT_EQ(w.chbIncludeNylonSpec->isChecked(), *k.nylonSpec);
  }
  if (k.source) {
    EXPECT_EQ(S(w.RewindSource()), S(*k.source));
  }
  if (k.caption) {
    EXPECT_EQ(S(w.gbxRewindSrc->title()), S(*k.caption));
  }
  if (k.firstRewind) {
    EXPECT_EQ(w.rbx1stRewind->isChecked(), *k.firstRewind);
  }
  if (k.secondRewind) {
    EXPECT_EQ(w.rbx2ndRewind->isChecked(), *k.secondRewind);
  }
  if (k.workroomVisible) {
    EXPECT_EQ(w.cbxRewindSrcWorkroom->isVisible(), *k.workroomVisible);
  }
  if (k.workroomIndex) {
    EXPECT_EQ(w.cbxRewindSrcWorkroom->currentIndex(), *k.workroomIndex);
  }
  if (k.dirs) {
    EXPECT_EQ(w.rgbDirs->ItemIndex(), *k.dirs);
  }
  // Compares the whole list, so a second box or a different order of boxes fails as well.
  EXPECT_EQ(d.Ui.Errors, k.errors);
  EXPECT_TRUE(d.Ui.Infos.isEmpty());
}

// The name holds two numerals, 三 in the middle part and 五 before 车间. The rows expect "5", so the
// one at 车间 has to win.
const QString kWorkroom5 = QStringLiteral("总部.包覆三部.五车间");
const QString kWorkroom7 = QStringLiteral("岚溪.七车间");
// The text shown at the click on the twist button. The check before the preview words its refusal
// slightly differently (不能选 instead of 不能选择), so the two strings can't be shared.
const QString kMixedRefused = QStringLiteral("倒筒机捻向不能选择\"上S下Z\"");

// Rows with a single action also lean on the state the window starts in: one click on the nylon
// spec box has to untick it, so it must begin ticked.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryRules,
    testing::Values(TEntryCase{.name = "batch_20J5_unticks_date_and_position",
                               .act = [](TWindowDriver& d) { d.Type(d.W().leCyNo, "20J5"); },
                               .dateAndPos = false,
                               .fibers = false},
                    TEntryCase{.name = "batch_20J5_then_page_1_ticks_it",
                               .act =
                                   [](TWindowDriver& d) {
                                     // The batch unticks the box, then coming to page 1 ticks it:
                                     // the later of the two events decides.
                                     d.Type(d.W().leCyNo, "20J5");
                                     d.ClickTab(1);
                                   },
                               .dateAndPos = true},
                    TEntryCase{.name = "batch_20J5_page_1_and_back_unticks_it",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.Type(d.W().leCyNo, "20J5");
                                     d.ClickTab(1);
                                     // Coming back to page 0 applies the batch rule again, and
                                     // 20J5 still holds a J.
                                     d.ClickTab(0);
                                   },
                               .dateAndPos = false},
                    // The batch rule holds on the rewound page too: a J batch
                    // typed there unticks it; coming to the page ticks it.
                    TEntryCase{.name = "page_1_then_batch_20J5_unticks_it",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.ClickTab(1);
                                     d.Type(d.W().leCyNo, "20J5");
                                   },
                               .dateAndPos = false},
                    TEntryCase{.name = "page_1_batch_20J5_page_0_and_back_ticks_it",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.ClickTab(1);
                                     d.Type(d.W().leCyNo, "20J5");
                                     d.ClickTab(0);
                                     // The J batch unticked the box on page 1 itself; leaving and
                                     // coming back counts as a new arrival and ticks it.
                                     d.ClickTab(1);
                                   },
                               .dateAndPos = true},
                    TEntryCase{.name = "page_1_batch_20J5_then_205_ticks_it",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.ClickTab(1);
                                     d.Type(d.W().leCyNo, "20J5");
                                     // No page change follows here, so the tick can come only from
                                     // the new batch having no J.
                                     d.Type(d.W().leCyNo, "205");
                                   },
                               .dateAndPos = true},
                    TEntryCase{.name = "batch_without_J_ticks_date_and_position",
                               .act =
                                   [](TWindowDriver& d) {
                                     // The J batch goes first to untick the box. With "205" alone,
                                     // a box that merely started out ticked would pass.
                                     d.Type(d.W().leCyNo, "20J5");
                                     d.Type(d.W().leCyNo, "205");
                                   },
                               .dateAndPos = true},
                    TEntryCase{.name = "batch_K1234_ticks_fibers",
                               .act =
                                   [](TWindowDriver& d) {
                                     // "1234" first unticks the fibers, so that the tick expected
                                     // below has to come from the K.
                                     d.Type(d.W().leCyNo, "1234");
                                     d.Type(d.W().leCyNo, "K1234");
                                   },
                               .fibers = true},
                    TEntryCase{.name = "batch_K1234_then_1234_unticks_fibers",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.Type(d.W().leCyNo, "K1234");
                                     d.Type(d.W().leCyNo, "1234");
                                   },
                               .fibers = false},
                    TEntryCase{.name = "batch_typed_lower_case_t5_becomes_T5",
                               .act =
                                   [](TWindowDriver& d) {
                                     // Starts from a batch without K or T for the same reason; the
                                     // text is read back at once because the box itself must show
                                     // the capital letter.
                                     d.Type(d.W().leCyNo, "1234");
                                     d.Type(d.W().leCyNo, "t5");
                                     EXPECT_EQ(S(d.W().leCyNo->text()), "T5");
                                   },
                               .fibers = true},
                    TEntryCase{.name = "batch_with_leading_blanks_K1",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.Type(d.W().leCyNo, "1");
                                     // The rule looks past leading blanks: "  K1" counts as
                                     // starting with K.
                                     d.Type(d.W().leCyNo, "  K1");
                                   },
                               .fibers = true},
                    TEntryCase{.name = "batch_emptied_unticks_fibers",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.Type(d.W().leCyNo, "K1");
                                     // An empty batch has neither a J nor a leading K or T, so it
                                     // is treated like "1234": date and position on, fibers off.
                                     d.Type(d.W().leCyNo, "");
                                   },
                               .dateAndPos = true,
                               .fibers = false},
                    TEntryCase{.name = "untick_nylon_spec_unticks_fibers_and_character",
                               .act = [](TWindowDriver& d) { d.Click(d.W().chbIncludeNylonSpec); },
                               .fibers = false,
                               .nylonCharacter = false,
                               .nylonSpec = false},
                    TEntryCase{.name = "tick_nylon_spec_again_leaves_both_unticked",
                               .act =
                                   [](TWindowDriver& d) {
                                     // The first click takes fibers and character down with the
                                     // spec. The second brings back the spec alone; the other two
                                     // are left for the operator to tick.
                                     d.Click(d.W().chbIncludeNylonSpec);
                                     d.Click(d.W().chbIncludeNylonSpec);
                                   },
                               .fibers = false,
                               .nylonCharacter = false,
                               .nylonSpec = true},
                    TEntryCase{.name = "workroom_五车间_gives_5",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.ClickTab(1);
                                     d.ClickFirstRewind();
                                     // Choosing the first rewinding has to open the workroom list
                                     // by itself, since the source comes from the workroom picked
                                     // there.
                                     EXPECT_TRUE(d.WorkroomPopupOpen());
                                     // 五 becomes the source "5", which the caption repeats in its
                                     // brackets. The index 3 depends on the order of the list the
                                     // window starts with.
                                     d.ChooseWorkroom(kWorkroom5);
                                   },
                               .source = "5",
                               .caption = "包纱来源（5）",
                               .firstRewind = true,
                               .secondRewind = false,
                               .workroomVisible = true,
                               .workroomIndex = 3},
                    TEntryCase{.name = "workroom_岚溪七车间_gives_7",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.ClickTab(1);
                                     d.ClickFirstRewind();
                                     // The same rule for a name of two parts: 七车间 gives "7"
                                     // without a department in between.
                                     d.ChooseWorkroom(kWorkroom7);
                                   },
                               .source = "7",
                               .caption = "包纱来源（7）",
                               .firstRewind = true},
                    TEntryCase{.name = "workroom_十二车间_gives_2",
                               .act =
                                   [](TWindowDriver& d) {
                                     // As the list from the database would name it.
                                     d.W().cbxRewindSrcWorkroom->addItem(
                                         QStringLiteral("总部.包覆五部.十二车间"));
                                     // The name was added before the list opens, so it can be
                                     // picked like the others. For 十二车间 the expected source is the
                                     // single character "2", not "12".
                                     d.ClickTab(1);
                                     d.ClickFirstRewind();
                                     d.ChooseWorkroom(QStringLiteral("总部.包覆五部.十二车间"));
                                   },
                               .source = "2",
                               .caption = "包纱来源（2）",
                               .firstRewind = true},
                    TEntryCase{.name = "workroom_without_numeral_gives_no_source",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.W().cbxRewindSrcWorkroom->addItem(
                                         QStringLiteral("总部.仓库"));
                                     d.ClickTab(1);
                                     d.ClickFirstRewind();
                                     // A name without a numeral still counts as a choice: the
                                     // first rewinding stays on, but the source is empty and the
                                     // caption loses its brackets.
                                     d.ChooseWorkroom(QStringLiteral("总部.仓库"));
                                   },
                               .source = "",
                               .caption = "包纱来源",
                               .firstRewind = true},
                    TEntryCase{.name = "second_rewinding_after_a_workroom",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.ClickTab(1);
                                     d.ClickFirstRewind();
                                     d.ChooseWorkroom(kWorkroom5);
                                     // The second rewinding has the fixed source "A" and needs no
                                     // workroom, so the list is hidden and the earlier choice of
                                     // 五车间 dropped to index -1.
                                     d.Click(d.W().rbx2ndRewind);
                                   },
                               .source = "A",
                               .caption = "包纱来源（A）",
                               .firstRewind = false,
                               .secondRewind = true,
                               .workroomVisible = false,
                               .workroomIndex = -1},
                    TEntryCase{.name = "first_rewinding_after_the_second",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.ClickTab(1);
                                     d.Click(d.W().rbx2ndRewind);
                                     // The way back: the list hidden by the second rewinding must
                                     // show again, and its workroom replaces the "A".
                                     d.ClickFirstRewind();
                                     d.ChooseWorkroom(kWorkroom7);
                                   },
                               .source = "7",
                               .caption = "包纱来源（7）",
                               .firstRewind = true,
                               .secondRewind = false,
                               .workroomVisible = true},
                    TEntryCase{.name = "workroom_list_closed_without_choice",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.ClickTab(1);
                                     d.ClickFirstRewind();
                                     // Without a workroom there is no source, so the radio button
                                     // goes off again. The list stays in view with nothing chosen.
                                     d.CloseWorkroomPopup();
                                   },
                               .source = "",
                               .caption = "包纱来源",
                               .firstRewind = false,
                               .secondRewind = false,
                               .workroomVisible = true,
                               .workroomIndex = -1},
                    TEntryCase{.name = "workroom_list_closed_without_choice_after_second",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.ClickTab(1);
                                     d.Click(d.W().rbx2ndRewind);
                                     d.ClickFirstRewind();
                                     // Giving up the choice doesn't bring the second rewinding
                                     // back: both buttons end up off and the "A" is gone.
                                     d.CloseWorkroomPopup();
                                   },
                               .source = "",
                               .caption = "包纱来源",
                               .firstRewind = false,
                               .secondRewind = false},
                    TEntryCase{.name = "mixed_twist_on_page_1_refused",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.ClickTab(1);
                                     // Button 0 is the mixed twist 上S下Z. On page 1 the click
                                     // brings the error box and leaves no button chosen.
                                     d.Click(d.W().rgbDirs->Button(0));
                                   },
                               .dirs = -1,
                               .errors = {kMixedRefused}},
                    TEntryCase{.name = "mixed_twist_on_page_1_clears_an_earlier_choice",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.ClickTab(1);
                                     // A permitted twist is chosen first to show that the refusal
                                     // clears the group (-1) and doesn't return to item 2.
                                     d.Click(d.W().rgbDirs->Button(2));
                                     d.Click(d.W().rgbDirs->Button(0));
                                   },
                               .dirs = -1,
                               .errors = {kMixedRefused}},
                    TEntryCase{.name = "single_S_on_page_1_accepted",
                               .act =
                                   [](TWindowDriver& d) {
                                     d.ClickTab(1);
                                     // No errors are listed, so this row also demands that a
                                     // single twist brings up no box.
                                     d.Click(d.W().rgbDirs->Button(1));
                                   },
                               .dirs = 1},
                    TEntryCase{.name = "mixed_twist_on_page_0_accepted",
                               .act = [](TWindowDriver& d) { d.Click(d.W().rgbDirs->Button(0)); },
                               .dirs = 0}),
    [](const testing::TestParamInfo<TEntryCase>& i) {
      // Test names are ASCII: keep the readable part.
      std::string n;
      // Works on bytes, so each Chinese character, three bytes in UTF-8, turns into three x:
      // "workroom_五车间_gives_5" becomes "workroom_xxxxxxxxx_gives_5". gtest wants unique names, so
      // two rows must differ in more than Chinese characters of equal number. The cast matters
      // because isalnum is undefined for a negative char.
      for (char c : std::string(i.param.name))
        n += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : 'x';
      return n;
    });

// ---- CheckInputs ----

struct TCheckCase {
  // Serves as the test name unchanged, so it has to be unique and made of ASCII letters, digits
  // and underscores.
  const char* name;
  // Brings a fresh window to the state to be checked. Boxes shown on the way don't count, as the
  // tests clear them afterwards.
  std::function<void(TWindowDriver&)> fill;
  const char* message;  // nullptr: passes
  // Unset means not compared; -1 means that the check must leave no twist chosen.
  std::optional<int> dirsAfter = {};
  // The object name of the focused widget, or "rgbDirs" and an index for a twist button. Only the
  // test that runs the check aloud compares it.
  const char* field = nullptr;  // where the focus is after the box
};

std::ostream& operator<<(std::ostream& os, const TCheckCase& k) { return os << k.name; }

// The helpers from here on each add one step of filling in, so that a row can stop right before
// the entry whose absence it tests.
void Page0Machine(TWindowDriver& d) { d.Type(d.W().leBFMachineNum, "12"); }
void Page0Spindles(TWindowDriver& d) {
  Page0Machine(d);
  d.Click(d.W().rbSpindles312);
}
// Sets no spindle count: the page comes with 60 chosen, and the page1_complete rows pass on that.
void Page1Machine(TWindowDriver& d) {
  d.ClickTab(1);
  d.Type(d.W().leRewindMachineNum, "5");
}
// Includes the machine number and the page change, so a row that needs page 0 first must do its
// part before calling this.
void Page1Source(TWindowDriver& d) {
  Page1Machine(d);
  d.ClickFirstRewind();
  d.ChooseWorkroom(kWorkroom5);
}
// A batch without J and with a leading K; the check itself asks just for something other than
// blanks.
void Batch(TWindowDriver& d) { d.Type(d.W().leCyNo, "K1234"); }
// The item is the button's place in the group, the same number that ItemIndex() returns: 0 is the
// mixed twist.
void Twist(TWindowDriver& d, int item) { d.Click(d.W().rgbDirs->Button(item)); }
void Spec(TWindowDriver& d) { d.Type(d.W().leCySpec, "20D/70D"); }

// The rows also pin the order of the checks, since only the first failure is named. On page 0 it
// is machine number, spindle count, batch, twist, spec: page0_no_batch lacks twist and spec too,
// yet expects the message about the batch.
const TCheckCase kCheckCases[] = {
    {"page0_nothing", [](TWindowDriver&) {}, "包覆机台号没填", {}, "leBFMachineNum"},
    {"page0_machine_blanks", [](TWindowDriver& d) { d.Type(d.W().leBFMachineNum, "  "); },
     "包覆机台号没填", {}, "leBFMachineNum"},
    {"page0_number_typed_not_taken",
     [](TWindowDriver& d) {
       // 12 has been taken as the machine number before 13 is typed over it without being
       // confirmed. The focus then goes to the batch box, so the expected field shows that the
       // check brings it back to the number.
       Page0Spindles(d);
       d.TypeOnly(d.W().leBFMachineNum, "13");
       d.W().leCyNo->setFocus();
     },
     "包覆机台号改了，请按回车键确认", {}, "leBFMachineNum"},
    {"page0_no_spindle_count", Page0Machine, "包覆机锭数没选", {}, "rbSpindles256"},
    {"page0_no_batch", Page0Spindles, "包纱批号没填", {}, "leCyNo"},
    {"page0_batch_blanks_only",
     [](TWindowDriver& d) {
       // Blanks count as an empty batch. The twist is already chosen and has to survive the failed
       // check, hence the 0 behind the message.
       Page0Spindles(d);
       Twist(d, 0);
       d.Type(d.W().leCyNo, "   ");
     },
     "包纱批号没填", 0, "leCyNo"},
    {"page0_no_twist",
     [](TWindowDriver& d) {
       // The spec is missing as well, which puts the twist before it in the order. The focus goes
       // to the first button of the group.
       Page0Spindles(d);
       Batch(d);
     },
     "包纱捻向没选", {}, "rgbDirs0"},
    {"page0_no_spec",
     [](TWindowDriver& d) {
       Page0Spindles(d);
       Batch(d);
       Twist(d, 0);
     },
     "包纱规格没填", 0, "leCySpec"},
    {"page0_complete",
     [](TWindowDriver& d) {
       // The mixed twist that page 1 refuses is fine here, and the check leaves it chosen.
       Page0Spindles(d);
       Batch(d);
       Twist(d, 0);
       Spec(d);
     },
     nullptr, 0},
    {"page0_samples_count_as_a_spindle_choice",
     [](TWindowDriver& d) {
       // Samples stand in for a number of spindles: none of the counts is chosen, yet the check
       // passes.
       Page0Machine(d);
       d.Click(d.W().rbSamples);
       Batch(d);
       Twist(d, 3);
       Spec(d);
     },
     nullptr, 3},
    {"page1_nothing", [](TWindowDriver& d) { d.ClickTab(1); }, "倒筒机台号没填", {}, "leRewindMachineNum"},
    {"page1_sixty_not_chosen",
     [](TWindowDriver& d) {
       Page1Machine(d);
       // The 60 is preset, and a click can't turn a lone radio button off, so the helper has to do
       // it.
       SetRadioChecked(d.W().rbSpindles60, false);
     },
     "倒筒机锭数没选", {}, "rbSpindles60"},
    {"page1_mixed_twist_from_page_0",
     [](TWindowDriver& d) {
       // The mixed twist must be chosen before the page changes. On page 1 the click itself is
       // refused and cleared, and the check would find a missing twist instead of a mixed one.
       Twist(d, 0);
       Page1Source(d);
       Batch(d);
       Spec(d);
     },
     "倒筒机捻向不能选\"上S下Z\"", -1, "rgbDirs1"},
    {"page1_no_source",
     [](TWindowDriver& d) {
       // Everything but the source is filled in. Twist 1 is allowed on this page, yet the row
       // expects the failed check to clear it, as it does the mixed one.
       Page1Machine(d);
       Batch(d);
       Twist(d, 1);
       Spec(d);
     },
     "包纱来源没有选", -1, "rbx1stRewind"},
    {"page1_no_batch",
     [](TWindowDriver& d) {
       // Differs from the row above in that the source is there and the batch isn't: this failure
       // leaves the twist at 1.
       Page1Source(d);
       Twist(d, 1);
     },
     "包纱批号没填", 1, "leCyNo"},
    {"page1_complete_first_rewinding",
     [](TWindowDriver& d) {
       // Has the parts of the failing rows together: machine number, workroom, batch, a single
       // twist and the spec.
       Page1Source(d);
       Batch(d);
       Twist(d, 2);
       Spec(d);
     },
     nullptr, 2},
    {"page1_complete_second_rewinding",
     [](TWindowDriver& d) {
       Page1Machine(d);
       // Passes without a workroom, since the second rewinding brings its own source.
       d.Click(d.W().rbx2ndRewind);
       Batch(d);
       Twist(d, 3);
       Spec(d);
     },
     nullptr, 3},
};

// Two tests share this fixture, so each row of kCheckCases runs twice, once aloud and once
// silently.
class CheckInputs : public testing::TestWithParam<TCheckCase> {};

// "刷新预览" runs the check aloud: one error box with the first failure.
TEST_P(CheckInputs, RefreshPreviewShowsTheFirstFailure) {
  const TCheckCase& k = GetParam();
  TWindowDriver d;
  k.fill(d);
  // Drops the boxes that filling in may have raised, so that those below come from the check
  // alone.
  d.Ui.Clear();
  d.Click(d.W().sbtRefreshPreview);
  // For a row that passes the expected list is empty; for the others it holds exactly one text, so
  // a second box after the first failure would show up.
  EXPECT_EQ(d.Ui.Errors, k.message ? QStringList{QString::fromUtf8(k.message)} : QStringList{});
  EXPECT_TRUE(d.Ui.Infos.isEmpty());
  if (k.dirsAfter) {
    EXPECT_EQ(d.W().rgbDirs->ItemIndex(), *k.dirsAfter);
  }
  if (k.field) {
    // What the operator types next lands in the field the box named.
    QWidget* focus = QApplication::focusWidget();
    // The fallback name keeps the comparison readable when nothing has the focus.
    QString name = focus ? focus->objectName() : QStringLiteral("(none)");
    // The twist buttons are told apart by pointer and named by their index, which is the form the
    // rows use.
    for (int i = 0; i < 4; ++i)
      if (focus == d.W().rgbDirs->Button(i)) name = QStringLiteral("rgbDirs%1").arg(i);
    EXPECT_EQ(S(name), k.field);
  }
}

// The preview's own check is silent but has the same effects.
TEST_P(CheckInputs, SilentCheckShowsNothing) {
  const TCheckCase& k = GetParam();
  TWindowDriver d;
  k.fill(d);
  d.Ui.Clear();
  // The argument asks for silence; the result is true exactly for the rows without a message.
  EXPECT_EQ(d.W().CheckInputs(true), k.message == nullptr);
  EXPECT_TRUE(d.Ui.Errors.isEmpty());
  EXPECT_TRUE(d.Ui.Infos.isEmpty());
  // A twist that has to be cleared is cleared in silence too. The focus isn't compared here, as no
  // box has named a field.
  if (k.dirsAfter) {
    EXPECT_EQ(d.W().rgbDirs->ItemIndex(), *k.dirsAfter);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CheckInputs, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<TCheckCase>& i) {
                           // The names are plain ASCII already and need no replacing as in the
                           // table above.
                           return std::string(i.param.name);
                         });
}  // namespace

// The caption is read before the check and the source after it: a silent check must leave the 5 of
// the chosen workroom standing.
TEST(Entries, CheckOnPage1UpdatesTheSourceCaption) {
  TWindowDriver d;
  Page1Source(d);
  EXPECT_EQ(S(d.W().gbxRewindSrc->title()), "包纱来源（5）");
  d.W().CheckInputs(true);
  EXPECT_EQ(S(d.W().RewindSource()), "5");
}

// Tried by a new operator: "5" typed after the box "倒筒机台号没填" went
// nowhere. It goes into the box the message names.
TEST(Entries, TypingAfterTheBoxFillsTheNamedField) {
  TWindowDriver d;
  d.ClickTab(1);
  // Puts the focus away from the machine number; otherwise the digit would land there even if the
  // check didn't move the focus.
  d.W().leCyNo->setFocus();
  // Keys go to the window, not to a widget, so Qt hands them to whatever has the focus, as with a
  // real keyboard.
  QTest::keyClick(d.W().windowHandle(), Qt::Key_F5);
  ASSERT_EQ(d.Ui.Errors, QStringList{QStringLiteral("倒筒机台号没填")});
  QTest::keyClick(d.W().windowHandle(), '5');
  // Return takes the number, which fills the position list: machine 5 gives "D0501" as its first
  // entry.
  QTest::keyClick(d.W().windowHandle(), Qt::Key_Return);
  EXPECT_EQ(S(d.W().leRewindMachineNum->text()), "5");
  // An empty list has no item 0; the fallback makes that a failed comparison rather than a crash.
  EXPECT_EQ(S(d.W().lbxSpindleNum->item(0) ? d.W().lbxSpindleNum->item(0)->text() : ""), "D0501");
}

// Each page's number box waits for its number: coming to a page whose box
// is still empty puts the cursor there, so the number typed next lands in
// it. A box that holds a number keeps the focus where the operator left it.
TEST(Entries, AnEmptyMachineBoxTakesTheCursorWhenItsPageComes) {
  TWindowDriver d;
  TfmMain& w = d.W();
  // A new window already waits in the number box of page 0. The steps below start from there, so
  // the test stops if that doesn't hold.
  ASSERT_TRUE(w.leBFMachineNum->hasFocus());
  // The operator was last busy outside the pages: a content box.
  d.Click(w.chbIncludeVLK);
  // The second click undoes the first: the box keeps its tick and only the focus has moved.
  d.Click(w.chbIncludeVLK);
  ASSERT_TRUE(w.chbIncludeVLK->hasFocus());
  d.ClickTab(1);
  EXPECT_TRUE(w.leRewindMachineNum->hasFocus());
  // Typed to the window, so the text arrives in the box only if the page change really gave it the
  // focus.
  QTest::keyClick(w.windowHandle(), '5');
  QTest::keyClick(w.windowHandle(), Qt::Key_Return);
  EXPECT_EQ(S(w.leRewindMachineNum->text()), "5");
  // Back and forth with a number in the box: the focus stays with the
  // content box the operator went to.
  d.Click(w.chbIncludeVLK);
  d.Click(w.chbIncludeVLK);
  d.ClickTab(0);
  EXPECT_TRUE(w.leBFMachineNum->hasFocus()) << "BF's box is still empty";
  // Now both pages have their number, so neither change of page below may take the focus.
  TypeAndEnter(w.leBFMachineNum, "12");
  d.Click(w.chbIncludeVLK);
  d.Click(w.chbIncludeVLK);
  d.ClickTab(1);
  EXPECT_TRUE(w.chbIncludeVLK->hasFocus());
  d.ClickTab(0);
  EXPECT_TRUE(w.chbIncludeVLK->hasFocus());
}

// A content box that a rule ticked or unticked says why in its tooltip; the
// operator's own click takes the reason away.
TEST(Entries, RuleSetContentBoxesSayWhy) {
  // Each row gives the tooltips of both boxes, so a rule that overwrites the reason of the other
  // box is noticed as well.
  struct {
    const char* what;
    std::function<void(TWindowDriver&)> act;
    const char* fibersTip;
    const char* dateTip;
  } cases[] = {
      {"batch K1234", [](TWindowDriver& d) { d.Type(d.W().leCyNo, "K1234"); },
       "批号以K或T开头，所以打印锦纶孔数", "批号不含J，所以打印日期锭位"},
      {"batch 20J5", [](TWindowDriver& d) { d.Type(d.W().leCyNo, "20J5"); },
       "批号不是以K或T开头，所以不打印锦纶孔数", "批号含有J，所以不打印日期锭位"},
      {"batch 20J5 on the rewound page",
       [](TWindowDriver& d) {
         // The date box gets its reason twice, from the J and then from the page; the later one
         // must be shown.
         d.Type(d.W().leCyNo, "20J5");
         d.ClickTab(1);
       },
       "批号不是以K或T开头，所以不打印锦纶孔数", "换到倒筒内标签，所以打印日期锭位"},
      {"batch 20J5 typed on the rewound page",
       [](TWindowDriver& d) {
         // The same two events the other way round: now the batch comes last and gives the reason.
         d.ClickTab(1);
         d.Type(d.W().leCyNo, "20J5");
       },
       "批号不是以K或T开头，所以不打印锦纶孔数", "批号含有J，所以不打印日期锭位"},
      {"nylon spec unticked",
       [](TWindowDriver& d) {
         // K1234 ticks the fibers with a reason of its own, which unticking the spec must replace.
         // The reason for the date has nothing to do with the spec and stays.
         d.Type(d.W().leCyNo, "K1234");
         d.Click(d.W().chbIncludeNylonSpec);
       },
       "不打印锦纶规格，所以也不打印锦纶孔数", "批号不含J，所以打印日期锭位"},
      {"the operator's own clicks",
       [](TWindowDriver& d) {
         // 20J5 sets a reason on both boxes; the two clicks then have to empty both tooltips.
         d.Type(d.W().leCyNo, "20J5");
         d.Click(d.W().chbIncludeNylonFibers);
         d.Click(d.W().chbIncludeDateAndPos);
       },
       "", ""},
  };
  for (const auto& c : cases) {
    TWindowDriver d;
    c.act(d);
    EXPECT_EQ(S(d.W().chbIncludeNylonFibers->toolTip()), c.fibersTip) << c.what;
    EXPECT_EQ(S(d.W().chbIncludeDateAndPos->toolTip()), c.dateTip) << c.what;
  }
  // The character box has no column in the table. It is unticked along with the spec and must name
  // itself in the reason (锦纶特性) where the fibers box says 锦纶孔数.
  TWindowDriver d;
  d.Type(d.W().leCyNo, "K1234");
  d.Click(d.W().chbIncludeNylonSpec);
  EXPECT_EQ(S(d.W().chbIncludeNylonCharacter->toolTip()), "不打印锦纶规格，所以也不打印锦纶特性");
}
