#include "tests/app/window_driver.h"

#include "app/controls.h"
#include "services/app_cfg.h"
#include "tests/support/test_paths.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

TWindowDriver::TWindowDriver(const QString& configName) {
  const QString file = TestTempDir() + "/" + configName;
  QFile::remove(file);
  AppConfig = new TAppConfig(file);
  FWindow = std::make_unique<TfmMain>(TfmMain::TOptions{.ConnectOnShow = false});
  fmMain = FWindow.get();
  FWindow->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
  QApplication::setActiveWindow(FWindow.get());
  (void)QTest::qWaitForWindowActive(FWindow.get(), 1000);
}

TWindowDriver::~TWindowDriver() {
  FWindow.reset();
  delete AppConfig;
  AppConfig = nullptr;
}

void TWindowDriver::TypeOnly(TEdit* box, const QString& text) {
  box->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty())
    QTest::keyClick(box, Qt::Key_Delete);
  else
    QTest::keyClicks(box, text);
}

void TWindowDriver::Type(TEdit* box, const QString& text) {
  TypeOnly(box, text);
  QTest::keyClick(box, Qt::Key_Tab);
  // Offscreen, the focus may stay when the window is not active; the box is
  // left either way.
  if (box->hasFocus()) box->clearFocus();
}

void TWindowDriver::PressEnter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }

void TWindowDriver::Click(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

void TWindowDriver::ClickTab(int page) {
  QTabBar* bar = W().pcLabelType->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
}

void TWindowDriver::SetSpin(QWidget* spin, const QString& text) {
  spin->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(spin, text);
  QTest::keyClick(spin, Qt::Key_Return);
}

void TWindowDriver::PressFirstRewind() {
  QTest::mousePress(W().rbx1stRewind, Qt::LeftButton, {},
                    QPoint(8, W().rbx1stRewind->height() / 2));
}

bool TWindowDriver::WorkroomPopupOpen() const {
  return FWindow->cbxRewindSrcWorkroom->view()->isVisible();
}

void TWindowDriver::ChooseWorkroom(const QString& text) {
  TComboBox* combo = W().cbxRewindSrcWorkroom;
  ASSERT_TRUE(WorkroomPopupOpen());
  const int row = combo->findText(text);
  ASSERT_GE(row, 0) << text.toStdString();
  QAbstractItemView* view = combo->view();
  view->setCurrentIndex(combo->model()->index(row, 0));
  QTest::keyClick(view, Qt::Key_Return);
  QCoreApplication::processEvents();  // the close-up comes through the event loop
}

void TWindowDriver::CloseWorkroomPopup() {
  ASSERT_TRUE(WorkroomPopupOpen());
  QTest::keyClick(W().cbxRewindSrcWorkroom->view(), Qt::Key_Escape);
  QCoreApplication::processEvents();
}

void TWindowDriver::FillCovered(const QString& machine, QAbstractButton* spindles, bool l, bool r,
                                bool s, bool x, int startJ, int endJ) {
  TfmMain& w = W();
  Type(w.leBFMachineNum, machine);
  Click(spindles);
  for (auto [box, on] : {std::pair{w.chbSideL, l}, std::pair{w.chbSideR, r},
                         std::pair{w.chbLayerUpper, s}, std::pair{w.chbLayerLower, x}})
    if (box->isChecked() != on) Click(box);
  SetSpin(w.seStartJ, QString::number(startJ));
  SetSpin(w.seEndJ, QString::number(endJ));
  Type(w.leCyNo, QStringLiteral("K1234"));
  Type(w.leCySpec, QStringLiteral("20D/70D"));
  Click(w.rgbDirs->Button(0));
  w.cbxNylonClass->addItem(QStringLiteral("半光"));
  w.cbxNylonClass->setCurrentIndex(0);
  w.cbxNylonGloss->setEditText(QStringLiteral("有光"));
  w.dtp->setDate(QDate(2024, 3, 1));
}

void TWindowDriver::SelectPositions(const QList<int>& indexes) {
  QListWidget* list = W().lbxSpindleNum;
  for (int i : indexes) {
    QListWidgetItem* item = list->item(i);
    ASSERT_NE(item, nullptr) << i;
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(item).center());
  }
}
