#include "app/controls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPainter>
#include <QRadioButton>
#include <QShortcutEvent>
#include <QValidator>
#include <QWheelEvent>

namespace {
// Upper-cases as the operator types, keeping the cursor where it was.
class TUpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};
}  // namespace

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

void TEdit::SetUpperCase(bool on) {
  setValidator(on ? new TUpperCaseValidator(this) : nullptr);
  if (on) setText(text().toUpper());
}

void TEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  switch (e->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
      ReportEditingDone(false);
      break;
    case Qt::OtherFocusReason:
      // The operator switched the box's page away: Qt moves the focus on
      // after hiding the page, and the box was still being filled in.
      if (!isVisible()) ReportEditingDone(false);
      break;
    default:  // activation lost, a popup, a menu bar
      break;
  }
}

void TEdit::keyPressEvent(QKeyEvent* e) {
  QLineEdit::keyPressEvent(e);
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) ReportEditingDone(true);
}

void TEdit::ReportEditingDone(bool byEnter) {
  if (FReporting) return;  // a handler's own box or focus move is no new edit
  FReporting = true;
  FDoneByEnter = byEnter;
  emit EditingDone();
  FDoneByEnter = false;
  FReporting = false;
}

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns,
                         QWidget* parent)
    : QGroupBox(caption, parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 2, 6, 2);
  grid->setVerticalSpacing(0);
  int rows = (items.size() + columns - 1) / columns;
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    FButtons.append(b);
    // Column-major: the first column fills before the next one starts.
    grid->addWidget(b, i % rows, i / rows);
    connect(b, &QRadioButton::clicked, this, &TRadioGroup::Clicked);
  }
}

int TRadioGroup::ItemIndex() const {
  for (int i = 0; i < FButtons.size(); ++i)
    if (FButtons[i]->isChecked()) return i;
  return -1;
}

void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < FButtons.size()) {
    FButtons[index]->setChecked(true);
  } else {
    for (QRadioButton* b : FButtons) SetRadioChecked(b, false);
  }
}

QStringList TRadioGroup::Items() const {
  QStringList items;
  for (QRadioButton* b : FButtons) items.append(b->text());
  return items;
}

void TComboBox::hidePopup() {
  const bool wasOpen = view()->isVisible();
  QComboBox::hidePopup();
  // Qt closes the list before it takes the item chosen in it, so the close-up
  // is told once the current event is done and the choice is in.
  if (wasOpen) QMetaObject::invokeMethod(this, &TComboBox::CloseUp, Qt::QueuedConnection);
}

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (OnPaint) OnPaint(p);
}

void TPaintBox::keyPressEvent(QKeyEvent* e) {
  if (OnKeyPress && OnKeyPress(*e)) return;
  QWidget::keyPressEvent(e);
}

void TPaintBox::wheelEvent(QWheelEvent* e) {
  if (OnWheel && OnWheel(*e)) {
    e->accept();
    return;
  }
  QWidget::wheelEvent(e);
}

namespace {
class TMouseButtonFilter : public QObject {
 public:
  TMouseButtonFilter(QObject* parent, QEvent::Type type, std::function<void()> handler)
      : QObject(parent), FType(type), FHandler(std::move(handler)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == FType) FHandler();
    return false;
  }

 private:
  QEvent::Type FType;
  std::function<void()> FHandler;
};
}  // namespace

void OnMousePress(QWidget* widget, std::function<void()> handler) {
  widget->installEventFilter(
      new TMouseButtonFilter(widget, QEvent::MouseButtonPress, std::move(handler)));
}

void OnMouseRelease(QWidget* widget, std::function<void()> handler) {
  widget->installEventFilter(
      new TMouseButtonFilter(widget, QEvent::MouseButtonRelease, std::move(handler)));
}

void SetRadioChecked(QRadioButton* button, bool checked) {
  if (button->isChecked() == checked) return;
  if (checked) {
    button->setChecked(true);
    return;
  }
  bool exclusive = button->autoExclusive();
  button->setAutoExclusive(false);
  button->setChecked(false);
  button->setAutoExclusive(exclusive);
}

namespace {
class TClickAtOnce : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Shortcut) return false;
    auto* button = static_cast<QAbstractButton*>(watched);
    const auto* shortcut = static_cast<QShortcutEvent*>(e);
    // An ambiguous key is the button's own business (it takes the focus).
    if (shortcut->isAmbiguous() || shortcut->key() != button->shortcut()) return false;
    if (button->isEnabled()) button->click();
    return true;
  }
};
}  // namespace

void ClickAtOnceOnShortcut(QAbstractButton* button) {
  button->installEventFilter(new TClickAtOnce(button));
}
