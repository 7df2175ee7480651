#include "tests/app/main_window_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

namespace {
class PositionsTest : public MainWindowTest {
 protected:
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
  EXPECT_EQ(W->seEndJ->value(), 13);
  EXPECT_EQ(ListEntries().size(), 312);
  EXPECT_EQ(ListEntries().value(5), "12L01S6");
  QTest::mouseClick(W->rbSpindles288, Qt::LeftButton);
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
  W->seStartJ->setValue(3);
  W->seEndJ->setValue(3);
  EXPECT_EQ(ListEntries(), QStringList({"12R03X1", "12R03X2", "12R03X3", "12R03X4", "12R03X5",
                                        "12R03X6", "12R03X7", "12R03X8"}));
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
  W->leBFMachineNum->setFocus();
  QTest::keyClicks(W->leBFMachineNum, "7");
  QTest::mouseClick(W->leCyNo, Qt::LeftButton);  // the operator clicks the next box
  EXPECT_EQ(ListEntries().value(0), "7L01S1");
}

TEST_F(PositionsTest, RewoundPageNamesAndPageSwitch) {
  TickAll();
  QTest::mouseClick(W->rbSpindles256, Qt::LeftButton);
  TypeAndEnter(W->leBFMachineNum, "12");
  W->pcLabelType->setCurrentIndex(1);
  EXPECT_EQ(ListEntries().value(0), "12L01S1") << "a page change does not rebuild";
  W->chbPrintSelectedOnly->setChecked(true);
  TypeAndEnter(W->leRewindMachineNum, "7");
  QStringList n = ListEntries();
  ASSERT_EQ(n.size(), 60);
  EXPECT_EQ(n.first(), "D0701");
  EXPECT_EQ(n.last(), "D0760");
  EXPECT_EQ(W->lbCount->text(), "共60个，选中0个");
  EXPECT_TRUE(W->chbPrintSelectedOnly->isChecked()) << "a rewound rebuild leaves it alone";
  TypeAndEnter(W->leRewindMachineNum, "A3");
  EXPECT_EQ(ListEntries().value(0), "DA301");
  QTest::mouseClick(W->rbSpindles60, Qt::LeftButton);
  EXPECT_EQ(ListEntries().size(), 60);
}
