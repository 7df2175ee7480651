// The operator's input held while a statement waits: it comes as the window
// system brings it (QTest's QWindow overloads go through Qt's platform
// entry), reaches nobody while held, and afterwards reaches its widgets in
// the order typed; a close request is not held.
#include "services/deferred_input.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A top-level window with a line edit that has the focus and a button with
// a shortcut, counting what reaches it.
class TForm : public QWidget {
 public:
  TForm() {
    auto* layout = new QVBoxLayout(this);
    Edit = new QLineEdit(this);
    Button = new QPushButton(QStringLiteral("打印"), this);
    Button->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    layout->addWidget(Edit);
    layout->addWidget(Button);
    QObject::connect(Button, &QPushButton::clicked, [this] { ++Clicks; });
    resize(200, 100);
  }

  // Shown, active, the line edit focused: where the window system would
  // send typed keys.
  bool Ready() {
    show();
    activateWindow();
    Edit->setFocus();
    return QTest::qWaitForWindowActive(this);
  }

  void Type(const QString& keys) {
    for (QChar c : keys) QTest::keyClick(windowHandle(), c.toLatin1());
  }

  QLineEdit* Edit;
  QPushButton* Button;
  int Clicks = 0;
  int Closes = 0;

 protected:
  void closeEvent(QCloseEvent* e) override {
    ++Closes;
    e->ignore();
  }
};

class DeferredInput : public ::testing::Test {
 protected:
  bool Holding = true;
  TDeferredInput Input{[this] { return Holding; }};
};

TEST_F(DeferredInput, KeysTypedWhileHeldReachTheFocusWidgetAfterwardsInOrder) {
  TForm form;
  ASSERT_TRUE(form.Ready());
  form.Type("13a");
  QTest::qWait(50);
  EXPECT_EQ(form.Edit->text(), QString()) << "nothing reaches the window while held";
  EXPECT_EQ(Input.Held(), 6u) << "each press and release";
  Holding = false;
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.Edit->text() == "13a"; }, 5000))
      << form.Edit->text().toStdString();
  EXPECT_EQ(Input.Held(), 0u);
}

TEST_F(DeferredInput, KeysTypedAfterTheWaitButBeforeTheHeldOnesGoOutWaitBehindThem) {
  TForm form;
  ASSERT_TRUE(form.Ready());
  form.Type("1");
  Holding = false;
  // No turn of the event loop yet: the held key is still owed.
  form.Type("2");
  EXPECT_EQ(form.Edit->text(), QString());
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.Edit->text() == "12"; }, 5000))
      << form.Edit->text().toStdString();
}

TEST_F(DeferredInput, InputDuringAWaitOfAHandedOnKeysHandlerComesAfterTheRest) {
  TForm form;
  ASSERT_TRUE(form.Ready());
  // Typing "x" runs a statement of its own; "y" is typed while it waits.
  QObject::connect(form.Edit, &QLineEdit::textEdited, [&](const QString& text) {
    if (!text.endsWith('x')) return;
    Holding = true;
    form.Type("y");
    Holding = false;
  });
  form.Type("axb");
  Holding = false;
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.Edit->text() == "axby"; }, 5000))
      << form.Edit->text().toStdString();
}

TEST_F(DeferredInput, AShortcutAndAClickWhileHeldActAfterwards) {
  TForm form;
  ASSERT_TRUE(form.Ready());
  QTest::keyClick(form.windowHandle(), Qt::Key_P, Qt::ControlModifier);
  QTest::mouseClick(form.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    form.Button->geometry().center());
  QTest::qWait(200);
  EXPECT_EQ(form.Clicks, 0) << "neither the shortcut nor the click while held";
  Holding = false;
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.Clicks == 2; }, 5000)) << form.Clicks;
}

// Ctrl+P held while a statement waits; when the wait ends, its handler opens
// a box. The key then goes to the box, as it would have had it been pressed
// at that moment, and the window's shortcut behind the box does nothing.
TEST_F(DeferredInput, AHeldShortcutGoesToABoxOpenedMeanwhile) {
  TForm form;
  ASSERT_TRUE(form.Ready());
  QTest::keyClick(form.windowHandle(), Qt::Key_P, Qt::ControlModifier);
  ASSERT_GT(Input.Held(), 0u);
  Holding = false;
  QMessageBox box(QMessageBox::Critical, QStringLiteral("青禾"), QStringLiteral("数据库服务器没有响应"),
                  QMessageBox::Ok, &form);
  bool boxSawTheKey = false;
  QTimer::singleShot(300, &box, [&] {
    boxSawTheKey = Input.Held() == 0;
    box.accept();
  });
  box.exec();
  QTest::qWait(300);  // an animated click would come a tenth of a second late
  EXPECT_TRUE(boxSawTheKey) << "handed on while the box was up";
  EXPECT_EQ(form.Clicks, 0) << "the shortcut acted behind the box";
}

TEST_F(DeferredInput, ACloseRequestIsNotHeld) {
  TForm form;
  ASSERT_TRUE(form.Ready());
  form.Type("1");
  // As the window system's close reaches the widget: through its window.
  QCloseEvent close;
  QCoreApplication::sendEvent(form.windowHandle(), &close);
  EXPECT_EQ(form.Closes, 1);
  EXPECT_EQ(form.Edit->text(), QString()) << "the key stays held";
}

TEST_F(DeferredInput, InputForAWindowClosedMeanwhileIsDroppedAndTheRestArrives) {
  auto gone = std::make_unique<TForm>();
  TForm stays;
  ASSERT_TRUE(gone->Ready());
  gone->Type("1");
  ASSERT_TRUE(stays.Ready());
  stays.Type("2");
  gone.reset();
  Holding = false;
  EXPECT_TRUE(QTest::qWaitFor([&] { return stays.Edit->text() == "2"; }, 5000))
      << stays.Edit->text().toStdString();
  EXPECT_EQ(Input.Held(), 0u);
}

TEST_F(DeferredInput, NothingIsHeldWhileNotHolding) {
  Holding = false;
  TForm form;
  ASSERT_TRUE(form.Ready());
  form.Type("7");
  EXPECT_EQ(form.Edit->text(), "7");
  EXPECT_EQ(Input.Held(), 0u);
}

}  // namespace
