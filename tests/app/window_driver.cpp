/*
 * Drives the real main window as an operator would: key and mouse events go to its widgets, and a
 * few entries are set directly where the input itself doesn't matter. The driver's constructor
 * writes a settings file, publishes AppConfig and shows the window without connecting; its
 * destructor takes both down in reverse. The actions reach the window through W() and build on one
 * another, FillCovered combining typing, clicks and spin boxes into a complete entry.
 */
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
#include <QRegularExpression>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

// The comma must stand directly before a single digit 3 to 5, so "，5 秒后重试" matches while "，15
// 秒后重试" does not.
bool EndsWithFirstRetry(const QString& status) {
  static const QRegularExpression note(QStringLiteral("，[345] 秒后重试$"));
  return note.match(status).hasMatch();
}

void TypeText(QWidget* w, const QString& text) {
  for (QChar c : text) {
    // The char form of keyClick handles ASCII only; other characters, such as Chinese, travel as
    // the text of a key event without a key code.
    if (c.unicode() < 128)
      QTest::keyClick(w, char(c.unicode()));
    else
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// Delete runs before typing, so an empty text still clears the box before Return.
void TypeAndEnter(QLineEdit* box, const QString& text) {
  box->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_Delete);
  TypeText(box, text);
  QTest::keyClick(box, Qt::Key_Return);
}

// Any file left under this name is removed first; with no configLines none is written, so the
// window starts without stored settings.
TWindowDriver::TWindowDriver(const QString& configName, const QStringList& configLines) {
  const QString file = TestTempDir() + "/" + configName;
  QFile::remove(file);
  if (!configLines.isEmpty()) {
    QFile f(file);
    if (f.open(QIODevice::WriteOnly)) f.write(configLines.join("\r\n").toUtf8() + "\r\n");
  }
  // AppConfig must exist before the window is built and shown, and the destructor deletes it only
  // after the window is gone.
  AppConfig = new TAppConfig(file);
  FWindow = std::make_unique<TfmMain>(TfmMain::TOptions{.ConnectOnShow = false});
  FW = FWindow.get();
  fmMain = FWindow.get();
  FWindow->show();
  // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
  // used in a constructor.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
  // The printer list comes once the window has painted; a test starts from
  // the window as the operator first gets it.
  EXPECT_TRUE(QTest::qWaitFor([this] { return FWindow->ShowCompleted(); }, 10000));
  QApplication::setActiveWindow(FWindow.get());
  (void)QTest::qWaitForWindowActive(FWindow.get(), 1000);
}

TWindowDriver::~TWindowDriver() {
  FWindow.reset();
  delete AppConfig;
  AppConfig = nullptr;
}

void TWindowDriver::PrintToPdf(const QString& pdf, const QStringList& printers) {
  Ui.PdfOutput = pdf;
  Ui.PdfResolution = 300;
  W().cbxPrinters->addItems(printers);
  W().cbxPrinters->setCurrentIndex(0);
}

// Leaves the focus in the box, so editing isn't finished. Typing replaces the selection; an empty
// text has nothing to type and needs Delete.
void TWindowActions::TypeOnly(TEdit* box, const QString& text) {
  box->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty())
    QTest::keyClick(box, Qt::Key_Delete);
  else
    TypeText(box, text);
}

void TWindowActions::Type(TEdit* box, const QString& text) {
  TypeOnly(box, text);
  QTest::keyClick(box, Qt::Key_Tab);
  // Offscreen, the focus may stay when the window is not active; the box is
  // left for the next control either way, as Tab leaves it.
  if (box->hasFocus()) {
    QWidget* next = box->nextInFocusChain();
    // The focus chain is a ring: coming back to box ends the search when no other control can take
    // the focus.
    while (next != box && !(next->isVisible() && next->isEnabled() &&
                            (next->focusPolicy() & Qt::TabFocus)))
      next = next->nextInFocusChain();
    next->setFocus(Qt::TabFocusReason);
  }
}

void TWindowActions::PressEnter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }

void TWindowActions::Click(QAbstractButton* button) {
  // Near the left edge, because a check box or radio button wider than its caption ignores clicks
  // on the blank space beyond it.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

void TWindowActions::ClickTab(int page) {
  QTabBar* bar = W().pcLabelType->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
}

// Typing replaces the selected value, and Return makes the spin box take the text over.
void TWindowActions::SetSpin(QWidget* spin, const QString& text) {
  spin->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(spin, text);
  QTest::keyClick(spin, Qt::Key_Return);
}

void TWindowActions::ClickFirstRewind() {
  // Through the window system, as a hand's click arrives: a popup opened by
  // the press then receives the release, as it would on a screen.
  QWidget* b = W().rbx1stRewind;
  QWindow* window = b->window()->windowHandle();
  const QPoint at = b->mapTo(b->window(), QPoint(8, b->height() / 2));
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  QTest::mouseRelease(window, Qt::LeftButton, {}, at);
  QCoreApplication::processEvents();
}

bool TWindowActions::WorkroomPopupOpen() {
  return W().cbxRewindSrcWorkroom->view()->isVisible();
}

// A failed ASSERT leaves only this function; the calling test goes on unless it checks for fatal
// failures.
void TWindowActions::ChooseWorkroom(const QString& text) {
  TComboBox* combo = W().cbxRewindSrcWorkroom;
  ASSERT_TRUE(WorkroomPopupOpen());
  const int row = combo->findText(text);
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  ASSERT_GE(row, 0) << text.toStdString() << " not among: " << items.join('|').toStdString();
  QAbstractItemView* view = combo->view();
  view->setCurrentIndex(combo->model()->index(row, 0));
  QTest::keyClick(view, Qt::Key_Return);
  QCoreApplication::processEvents();  // the close-up comes through the event loop
}

void TWindowActions::CloseWorkroomPopup() {
  ASSERT_TRUE(WorkroomPopupOpen());
  QTest::keyClick(W().cbxRewindSrcWorkroom->view(), Qt::Key_Escape);
  QCoreApplication::processEvents();
}

void TWindowActions::FillCovered(const QString& machine, QAbstractButton* spindles, bool l, bool r,
                                bool s, bool x, int startJ, int endJ) {
  TfmMain& w = W();
  Type(w.leBFMachineNum, machine);
  Click(spindles);
  // A click toggles, so only boxes that differ from the wanted state are clicked.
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

// Ctrl+click toggles each row and keeps the others: an index given twice ends as it began.
// Scrolling comes first because the click needs the row inside the viewport.
void TWindowActions::SelectPositions(const QList<int>& indexes) {
  QListWidget* list = W().lbxSpindleNum;
  for (int i : indexes) {
    QListWidgetItem* item = list->item(i);
    ASSERT_NE(item, nullptr) << i;
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(item).center());
  }
}

QStringList TWindowActions::Positions() {
  QStringList names;
  for (int i = 0; i < W().lbxSpindleNum->count(); ++i) names.append(W().lbxSpindleNum->item(i)->text());
  return names;
}
