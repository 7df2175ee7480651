/*
 * Checks how the main window turns a machine number, the side and layer boxes, the spindle buttons
 * and the section range into its list of position names. Tests click and type in the window, then
 * read back the list, the count label and the prompt. A covered-yarn name joins machine, side,
 * two-digit section, layer and spindle, as in 12R08X8, so the expected sizes are products: 2 sides
 * x 8 sections x 2 layers x 8 spindles = 256. The rewound page has its own number box and 60 names
 * such as D0701.
 */
#include "tests/app/main_window_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <functional>

namespace {
class PositionsTest : public MainWindowTest {
 protected:
  // Clicks toggle, so this ticks the four boxes only while they are still off; a second call would
  // untick them and empty the list.
  void TickAll() {
    for (QCheckBox* c : {W->chbSideL, W->chbSideR, W->chbLayerUpper, W->chbLayerLower})
      QTest::mouseClick(c, Qt::LeftButton);
  }
};
}  // namespace

TEST_F(PositionsTest, TypingAMachineNumberListsItsPositions) {
  QTest::mouseClick(W->rbSpindles256, Qt::LeftButton);
  TickAll();
  TypeAndEnter(W->leBFMachineNum, "  12");
  // Without a database the look-up finds no machine; 256 stays, and the
  // prompt blames the missing database, not the number.
  QStringList n = ListEntries();
  // Stops the test on a wrong size, because first() and last() must not be called on an empty
  // list.
  ASSERT_EQ(n.size(), 256);
  EXPECT_EQ(n.first(), "12L01S1");
  EXPECT_EQ(n.last(), "12R08X8");
  EXPECT_EQ(W->lbCount->text(), "共256个，选中0个");
  EXPECT_EQ(W->lbTechCardPrompt->text(), "数据库尚未连接，无法自动填写以下信息");
}

TEST_F(PositionsTest, SpindleButtonsSetTheSectionRange) {
  TickAll();
  TypeAndEnter(W->leBFMachineNum, "12");
  QTest::mouseClick(W->rbSpindles312, Qt::LeftButton);
  EXPECT_EQ(W->SpindleCount(), 312);
  // With 312 spindles a section side has 6 per layer instead of 8: 312 / (2 x 2 x 6) = 13
  // sections.
  EXPECT_EQ(W->seEndJ->value(), 13);
  EXPECT_EQ(ListEntries().size(), 312);
  // The sixth entry closes the first group of 6. value() gives an empty string when the index is
  // out of range, so a short list fails here without crashing.
  EXPECT_EQ(ListEntries().value(5), "12L01S6");
  QTest::mouseClick(W->rbSpindles288, Qt::LeftButton);
  // Back to 8 per layer: 288 / (2 x 2 x 8) = 9 sections.
  EXPECT_EQ(W->seEndJ->value(), 9);
  EXPECT_EQ(ListEntries().size(), 288);
  QTest::mouseClick(W->rbSamples, Qt::LeftButton);
  EXPECT_EQ(W->SpindleCount(), 256) << "打样 counts as 256";
  EXPECT_EQ(W->seEndJ->value(), 8);
  EXPECT_EQ(ListEntries().size(), 256);
}

TEST_F(PositionsTest, RangeAndBoxesRebuildTheList) {
  TypeAndEnter(W->leBFMachineNum, "12");
  QTest::mouseClick(W->rbSpindles288, Qt::LeftButton);
  QTest::mouseClick(W->chbSideR, Qt::LeftButton);
  QTest::mouseClick(W->chbLayerLower, Qt::LeftButton);
  // setValue alone is enough to rebuild the list; no Enter is needed. One section, one side and
  // one layer leave 8 names.
  W->seStartJ->setValue(3);
  W->seEndJ->setValue(3);
  EXPECT_EQ(ListEntries(), QStringList({"12R03X1", "12R03X2", "12R03X3", "12R03X4", "12R03X5",
                                        "12R03X6", "12R03X7", "12R03X8"}));
  // A start above the end gives an empty list; the two bounds are not swapped.
  W->seStartJ->setValue(5);
  W->seEndJ->setValue(2);
  EXPECT_TRUE(ListEntries().isEmpty());
  EXPECT_EQ(W->lbCount->text(), "共0个，选中0个");
}

TEST_F(PositionsTest, SampleNumberSelectsTheSampleLayoutOffline) {
  TypeAndEnter(W->leBFMachineNum, "打样3");
  EXPECT_TRUE(W->rbSamples->isChecked());
  EXPECT_EQ(W->seStartJ->value(), 1);
  EXPECT_EQ(W->seEndJ->value(), 1);
  // TickAll is not called here, yet the single section lists 2 sides x 2 layers x 8 = 32 names, so
  // the sample number brings all four boxes with it.
  EXPECT_EQ(ListEntries().size(), 32);
  EXPECT_EQ(W->lbTechCardPrompt->text(), "生产系统没有打样信息，以下内容无法自动填写");
}

TEST_F(PositionsTest, SelectionUpdatesTheCountAndRebuildUnticksSelectedOnly) {
  TickAll();
  QTest::mouseClick(W->rbSpindles256, Qt::LeftButton);
  TypeAndEnter(W->leBFMachineNum, "12");
  for (int i = 0; i < 10; ++i) W->lbxSpindleNum->item(i)->setSelected(true);
  EXPECT_EQ(W->lbCount->text(), "共256个，选中10个");
  W->chbPrintSelectedOnly->setChecked(true);
  // The left side was ticked by TickAll, so this click takes it away and half of the 256 names
  // remain.
  QTest::mouseClick(W->chbSideL, Qt::LeftButton);
  EXPECT_FALSE(W->chbPrintSelectedOnly->isChecked());
  EXPECT_EQ(W->lbCount->text(), "共128个，选中0个") << "a rebuild clears the selection";
}

TEST_F(PositionsTest, ClearingTheNumberEmptiesTheList) {
  TickAll();
  QTest::mouseClick(W->rbSpindles256, Qt::LeftButton);
  TypeAndEnter(W->leBFMachineNum, "12");
  ASSERT_EQ(ListEntries().size(), 256);
  TypeAndEnter(W->leBFMachineNum, "");
  EXPECT_TRUE(ListEntries().isEmpty());
  EXPECT_EQ(W->lbCount->text(), "共0个，选中0个");
  EXPECT_EQ(W->lbTechCardPrompt->text(), "");
}

TEST_F(PositionsTest, LeavingTheBoxCountsAsEditingDone) {
  TickAll();
  QTest::mouseClick(W->rbSpindles256, Qt::LeftButton);
  // The box needs the focus first, otherwise the click on the next box would not take it away and
  // end the edit.
  W->leBFMachineNum->setFocus();
  QTest::keyClicks(W->leBFMachineNum, "7");
  QTest::mouseClick(W->leCyNo, Qt::LeftButton);  // the operator clicks the next box
  // The covered-yarn name keeps the number as typed, 7 and not 07, unlike the rewound names, which
  // pad it to D07.
  EXPECT_EQ(ListEntries().value(0), "7L01S1");
}

TEST_F(PositionsTest, RewoundPageNamesAndPageSwitch) {
  TickAll();
  QTest::mouseClick(W->rbSpindles256, Qt::LeftButton);
  TypeAndEnter(W->leBFMachineNum, "12");
  W->pcLabelType->setCurrentIndex(1);
  EXPECT_TRUE(ListEntries().isEmpty()) << "the rewound page lists its own machine, none yet";
  W->chbPrintSelectedOnly->setChecked(true);
  TypeAndEnter(W->leRewindMachineNum, "7");
  QStringList n = ListEntries();
  ASSERT_EQ(n.size(), 60);
  EXPECT_EQ(n.first(), "D0701");
  EXPECT_EQ(n.last(), "D0760");
  EXPECT_EQ(W->lbCount->text(), "共60个，选中0个");
  EXPECT_TRUE(W->chbPrintSelectedOnly->isChecked()) << "a rewound rebuild leaves it alone";
  TypeAndEnter(W->leRewindMachineNum, "A3");
  // A two-character number needs no padding: D, A3, then the two-digit position 01.
  EXPECT_EQ(ListEntries().value(0), "DA301");
  QTest::mouseClick(W->rbSpindles60, Qt::LeftButton);
  EXPECT_EQ(ListEntries().size(), 60);
}

// Whatever order the operator switches pages and leaves the number boxes in,
// the list (and with it the count, the preview and what 打印 prints) is the
// active page's own, with no selection from the other page. Each case starts
// from machine BF 12 (288 spindles) with three positions selected and
// "只打印选中的标签" ticked, on the covered-yarn page.
TEST_F(PositionsTest, TheListIsAlwaysTheActivePagesOwn) {
  // One sequence of operator actions and the list it must leave behind; count also goes into the
  // expected count label.
  struct TCase {
    const char* what;
    std::function<void(TWindowDriver&, TfmMain&)> steps;
    const char* first;  // "" for an empty list
    int count;
  };
  const TCase cases[] = {
      {"to the rewound page, no DT number yet",
       [](TWindowDriver& d, TfmMain&) { d.ClickTab(1); }, "", 0},
      {"DT 5 with Enter, then back to the covered page",
       [](TWindowDriver& d, TfmMain& w) {
         d.ClickTab(1);
         TypeAndEnter(w.leRewindMachineNum, "5");
         d.ClickTab(0);
       },
       "12L01S1", 288},
      {"DT 5 typed without Enter, then back to the covered page",
       [](TWindowDriver& d, TfmMain& w) {
         d.ClickTab(1);
         // No Enter here, so the edit is ended by the click on the tab, and its late rebuild must
         // not put DT 5 names on the covered page.
         d.TypeOnly(w.leRewindMachineNum, "5");
         d.ClickTab(0);
       },
       "12L01S1", 288},
      {"DT 5 with Enter stays on the rewound page",
       [](TWindowDriver& d, TfmMain& w) {
         d.ClickTab(1);
         TypeAndEnter(w.leRewindMachineNum, "5");
       },
       "D0501", 60},
      {"BF 7 typed without Enter, then to the rewound page with DT 5",
       [](TWindowDriver& d, TfmMain& w) {
         d.ClickTab(1);
         TypeAndEnter(w.leRewindMachineNum, "5");
         d.ClickTab(0);
         d.TypeOnly(w.leBFMachineNum, "7");
         d.ClickTab(1);
       },
       "D0501", 60},
      {"BF 7 with Enter while the rewound page is shown",
       [](TWindowDriver& d, TfmMain& w) {
         d.ClickTab(1);
         TypeAndEnter(w.leRewindMachineNum, "5");
         // setText sends no key presses, so the signal that Enter would cause is emitted by hand
         // on the page that is not shown.
         w.leBFMachineNum->setText(QStringLiteral("7"));
         emit w.leBFMachineNum->EditingDone();
       },
       "D0501", 60},
      {"there and back",
       [](TWindowDriver& d, TfmMain&) {
         d.ClickTab(1);
         d.ClickTab(0);
       },
       "12L01S1", 288},
  };
  for (const TCase& c : cases) {
    // A new window per case keeps the page, numbers and selection of one case out of the next.
    TWindowDriver d(QStringLiteral("active-page.cfg"));
    TfmMain& w = d.W();
    d.FillCovered("12", w.rbSpindles288, true, true, true, true, 1, 9);
    d.SelectPositions({3, 40, 100});
    d.Click(w.chbPrintSelectedOnly);
    c.steps(d, w);
    // Lets events still queued by the page switch run before the list is read.
    QCoreApplication::processEvents();
    const QStringList names = d.Positions();
    EXPECT_EQ(names.size(), c.count) << c.what;
    // value(0) of an empty list is an empty string, which matches the "" of the cases that expect
    // no entries.
    EXPECT_EQ(names.value(0).toStdString(), c.first) << c.what;
    EXPECT_TRUE(w.lbxSpindleNum->selectedItems().isEmpty()) << c.what;
    EXPECT_EQ(w.lbCount->text(), QStringLiteral("共%1个，选中0个").arg(c.count)) << c.what;
  }
}
