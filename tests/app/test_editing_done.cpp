// "Editing done" of the machine-number box means Enter, or the operator
// moving the focus to another control of the window. The window losing
// activation, a popup, or a click on one of the bottom-row buttons is not
// editing done: each of those used to rebuild the position list, which
// throws away the operator's selection (and printed every label instead of
// the selected ones).
#include "app/controls.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/pdf_labels.h"
#include "tests/support/test_paths.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

#include <functional>

namespace {
std::string S(const QString& s) { return s.toStdString(); }

class EditingDone : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    D->FillCovered("12", W->rbSpindles288, true, true, true, true, 1, 9);
    ASSERT_EQ(W->lbxSpindleNum->count(), 288);
    D->SelectPositions({3, 40, 100});
    D->Click(W->chbPrintSelectedOnly);
    ASSERT_TRUE(W->chbPrintSelectedOnly->isChecked());
    // The operator clicks into the number box and changes nothing.
    QTest::mouseClick(W->leBFMachineNum, Qt::LeftButton);
    ASSERT_TRUE(W->leBFMachineNum->hasFocus());
  }

  void ExpectSelectionKept(const char* after) {
    EXPECT_EQ(W->lbxSpindleNum->count(), 288) << after;
    EXPECT_EQ(W->lbxSpindleNum->selectedItems().size(), 3) << after;
    EXPECT_TRUE(W->chbPrintSelectedOnly->isChecked()) << after;
  }
};
}  // namespace

TEST_F(EditingDone, PrintingFromTheNumberBoxPrintsOnlyTheSelection) {
  const QString pdf = TestTempDir() + "/editing-done-print.pdf";
  QFile::remove(pdf);
  D->Ui.PdfOutput = pdf;
  W->cbxPrinters->addItem(QStringLiteral("青禾测试打印机"));
  W->cbxPrinters->setCurrentIndex(0);
  QTest::mouseClick(W->leBFMachineNum, Qt::LeftButton);  // the chosen printer took no focus
  D->Click(W->sbtPrint);
  EXPECT_TRUE(D->Ui.Errors.isEmpty()) << S(D->Ui.Errors.join('|'));
  const TPdfLabels printed(pdf);
  ASSERT_TRUE(printed.Error().isEmpty()) << S(printed.Error());
  EXPECT_EQ(printed.PageCount(), 1) << "three selected labels fill one sheet, not 36";
  EXPECT_EQ(printed.Cells(0, 2, 4), (QStringList{W->lbxSpindleNum->item(3)->text(),
                                                W->lbxSpindleNum->item(40)->text(),
                                                W->lbxSpindleNum->item(100)->text(), "", "", "",
                                                "", ""}));
  ExpectSelectionKept("after 打印");
}

TEST_F(EditingDone, BottomRowButtonsLeaveTheFocusWhereItWas) {
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           W->sbtRefreshPreview, W->sbtPrint, W->sbtPrinterSetup, W->sbtPrintAlignment,
           W->sbtExportPdf, W->sbtNextPage, W->sbtPrevPage}) {
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << S(b->objectName());
    D->Click(b);
    EXPECT_TRUE(W->leBFMachineNum->hasFocus()) << S(b->objectName());
    ExpectSelectionKept(b->objectName().toUtf8().constData());
  }
}

TEST_F(EditingDone, LosingTheWindowIsNotEditingDone) {
  struct {
    const char* what;
    std::function<void(TfmMain*)> happen;
  } cases[] = {
      {"another window takes the activation",
       [](TfmMain* w) {
         QWidget other;
         other.resize(200, 100);
         other.show();
         QApplication::setActiveWindow(&other);
         (void)QTest::qWaitForWindowActive(&other, 1000);
         other.close();
         QApplication::setActiveWindow(w);
         (void)QTest::qWaitForWindowActive(w, 1000);
       }},
      {"a popup menu opens and closes",
       [](TfmMain* w) {
         QMenu menu(w);
         menu.addAction(QStringLiteral("复制"));
         menu.popup(w->leBFMachineNum->mapToGlobal(QPoint(5, 5)));
         (void)QTest::qWaitForWindowExposed(&menu, 1000);
         menu.close();
         QApplication::processEvents();
       }},
  };
  for (auto& c : cases) {
    c.happen(W);
    QApplication::processEvents();
    ExpectSelectionKept(c.what);
  }
}

TEST_F(EditingDone, EnterAndLeavingForAnotherControlStillCount) {
  D->PressEnter(W->leBFMachineNum);
  EXPECT_EQ(W->lbxSpindleNum->selectedItems().size(), 0) << "Enter rebuilt the list";
  EXPECT_FALSE(W->chbPrintSelectedOnly->isChecked());

  D->SelectPositions({7});
  QTest::mouseClick(W->leBFMachineNum, Qt::LeftButton);
  QTest::mouseClick(W->leCyNo, Qt::LeftButton);
  EXPECT_TRUE(W->leCyNo->hasFocus());
  EXPECT_EQ(W->lbxSpindleNum->selectedItems().size(), 0) << "leaving for another box rebuilt it";
}

// An operator without a mouse reaches every action of the bottom row by its
// shortcut, typed while the number box has the focus: the focus stays, the
// box's editing is not done, and 打印 still prints only the selected labels.
TEST_F(EditingDone, EveryActionFromTheKeyboard) {
  const QString pdf = TestTempDir() + "/editing-done-keys.pdf";
  const QString exported = TestTempDir() + "/editing-done-keys-export.pdf";
  QFile::remove(pdf);
  QFile::remove(exported);
  D->Ui.PdfOutput = pdf;
  D->Ui.OnSaveFile = [&](const QString&) { return exported; };
  W->cbxPrinters->addItem(QStringLiteral("青禾测试打印机"));
  W->cbxPrinters->setCurrentIndex(0);
  D->SetSpin(W->seLabelCols, "1");  // three selected labels, three sheets
  D->SetSpin(W->seLabelRows, "1");
  QTest::mouseClick(W->leBFMachineNum, Qt::LeftButton);
  ASSERT_TRUE(W->leBFMachineNum->hasFocus());
  auto pages = [](const QString& file) {
    return QFile::exists(file) ? TPdfLabels(file).PageCount() : -1;
  };
  struct {
    const char* what;
    QKeyCombination keys;
    std::function<bool()> done;
  } cases[] = {
      {"next sheet", Qt::CTRL | Qt::Key_PageDown, [&] { return W->PreviewPage() == 2; }},
      {"previous sheet", Qt::CTRL | Qt::Key_PageUp, [&] { return W->PreviewPage() == 1; }},
      {"next sheet again", Qt::CTRL | Qt::Key_PageDown, [&] { return W->PreviewPage() == 2; }},
      {"刷新预览", QKeyCombination(Qt::Key_F5), [&] { return W->PreviewPage() == 1; }},
      {"打印", Qt::CTRL | Qt::Key_P, [&] { return pages(pdf) == 3; }},
      {"导出PDF", Qt::CTRL | Qt::Key_S, [&] { return pages(exported) == 3; }},
      {"打印对位页", Qt::CTRL | Qt::Key_L,
       [&] { return D->Ui.BusyShownCount >= 3 && pages(pdf) == 1; }},
      {"printer set-up", Qt::CTRL | Qt::SHIFT | Qt::Key_P,
       [&] { return D->Ui.Infos.size() == 1 && D->Ui.Infos[0].contains("打印机"); }},
  };
  for (auto& c : cases) {
    QTest::keyClick(W->leBFMachineNum, c.keys.key(), c.keys.keyboardModifiers());
    EXPECT_TRUE(QTest::qWaitFor(c.done, 3000)) << c.what;
    EXPECT_TRUE(W->leBFMachineNum->hasFocus()) << c.what;
    ExpectSelectionKept(c.what);
  }
  EXPECT_TRUE(D->Ui.Errors.isEmpty()) << S(D->Ui.Errors.join('|'));
}

// Without the databases nothing is looked up: Enter in the number box takes
// the number again (and rebuilds the list), but the spindle count the
// operator chose for it stays theirs.
TEST_F(EditingDone, EnterOfflineKeepsTheCountTheOperatorChose) {
  D->Click(W->rbSpindles312);
  ASSERT_EQ(W->seEndJ->value(), 13);
  QTest::mouseClick(W->leBFMachineNum, Qt::LeftButton);
  D->PressEnter(W->leBFMachineNum);
  EXPECT_TRUE(W->rbSpindles312->isChecked());
  EXPECT_EQ(W->SpindleCount(), 312);
  EXPECT_EQ(W->seEndJ->value(), 13);
  EXPECT_EQ(W->lbxSpindleNum->count(), 312);
  EXPECT_EQ(S(W->lbxSpindleNum->item(6)->text()), "12L02S1") << "six positions a J";
  EXPECT_EQ(S(W->lbTechCardPrompt->text()), "数据库尚未连接，无法自动填写以下信息");
}
