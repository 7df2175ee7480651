#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QRadioButton;
class QKeyEvent;
class QWheelEvent;
class QPainter;

// Small controls that the window's events need and Qt does not have as such.

// A text box that reports "editing done" when Enter is pressed or the
// operator moves the focus to another control of the window, also when the
// text did not change (QLineEdit::editingFinished stays silent then), and
// that can turn typed letters into capitals.
//
// The window losing activation (another window, a message box), a popup, or
// the program moving the focus elsewhere is not editing done: the handlers
// rebuild lists and look machines up, which must not happen behind the
// operator's back, nor again while a box of the first look-up is open.
class TEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TEdit(QWidget* parent = nullptr);
  void SetUpperCase(bool on);
  // The editing done being reported came from Enter (not the focus leaving).
  bool DoneByEnter() const { return FDoneByEnter; }

 signals:
  void EditingDone();

 protected:
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void ReportEditingDone(bool byEnter);
  bool FReporting = false;
  bool FDoneByEnter = false;
};

// A titled group of radio buttons in columns, read and set by item index;
// -1 means none chosen (and setting -1 clears the choice).
class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const QString& caption, const QStringList& items, int columns,
              QWidget* parent = nullptr);
  int ItemIndex() const;
  void SetItemIndex(int index);
  QStringList Items() const;
  QRadioButton* Button(int index) const { return FButtons.value(index); }

 signals:
  void Clicked();  // the operator clicked an item

 private:
  QList<QRadioButton*> FButtons;
};

// A combo box that tells when its drop-down list closes, after the choice
// made in it (if any) has become the current item. The close-up arrives
// through the event loop.
class TComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void hidePopup() override;

 signals:
  void CloseUp();
};

// A paint area whose owner draws it, and that hands the keys pressed while
// it has the focus to its owner (true: the owner took the key).
class TPaintBox : public QWidget {
  Q_OBJECT
 public:
  explicit TPaintBox(QWidget* parent = nullptr);
  std::function<void(QPainter&)> OnPaint;
  std::function<bool(QKeyEvent&)> OnKeyPress;
  // The wheel turned over the area; true: the owner took it.
  std::function<bool(QWheelEvent&)> OnWheel;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
};

// Calls `handler` when a mouse button goes down on `widget`, before the
// widget's own handling.
void OnMousePress(QWidget* widget, std::function<void()> handler);
// The same when the button comes up again (it is the pressed widget's even
// when the mouse has moved off it).
void OnMouseRelease(QWidget* widget, std::function<void()> handler);

// Makes the button's shortcut click it at once, when the key is handled,
// instead of Qt's animated click, which clicks a tenth of a second later
// from a timer: by then the keys typed after the shortcut may have started
// a look-up, and the click would run in the middle of its statement.
void ClickAtOnceOnShortcut(QAbstractButton* button);

// Radio buttons in one exclusive set can only be unchecked all together by
// lifting the exclusivity for a moment.
void SetRadioChecked(QRadioButton* button, bool checked);
