#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QList>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QRadioButton;
class QPainter;

// Small controls that the window's events need and Qt does not have as such.

// A text box that reports "editing done" whenever the focus leaves it or
// Enter is pressed (QLineEdit::editingFinished stays silent when the text did
// not change), and that can turn typed letters into capitals.
class TEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TEdit(QWidget* parent = nullptr);
  void SetUpperCase(bool on);

 signals:
  void EditingDone();

 protected:
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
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

// A paint area whose owner draws it.
class TPaintBox : public QWidget {
  Q_OBJECT
 public:
  explicit TPaintBox(QWidget* parent = nullptr);
  std::function<void(QPainter&)> OnPaint;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// Calls `handler` when a mouse button goes down on `widget`, before the
// widget's own handling.
void OnMousePress(QWidget* widget, std::function<void()> handler);

// Radio buttons in one exclusive set can only be unchecked all together by
// lifting the exclusivity for a moment.
void SetRadioChecked(QRadioButton* button, bool checked);
