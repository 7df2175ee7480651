#pragma once

#include "app/main_window.h"
#include "tests/support/test_ui.h"

#include <QString>
#include <QStringList>

#include <memory>

class QAbstractButton;
class QLineEdit;
class QWidget;
class TAppConfig;
class TEdit;

// Key presses for every character; Chinese text arrives as an input method
// delivers it, one committed character per key event.
void TypeText(QWidget* w, const QString& text);
// Replaces the text of a box by typing and presses Enter.
void TypeAndEnter(QLineEdit* box, const QString& text);

// The status line ends with the note of the connection's first retry: after
// 5 s, drawn at random from 2.5 to 5 s, so "，3 秒后重试" to "，5 秒后重试".
bool EndsWithFirstRetry(const QString& status);

// An operator's hands on a main window: typing, leaving boxes, clicking,
// pressing. Works on any window (the end-to-end tests drive the program's
// own); TWindowDriver below also makes one.
class TWindowActions {
 public:
  explicit TWindowActions(TfmMain* window = nullptr) : FW(window) {}

  TfmMain& W() { return *FW; }

  // Replaces the text of a box by typing it, then leaves the box with Tab.
  void Type(TEdit* box, const QString& text);
  // Replaces the text without leaving the box.
  void TypeOnly(TEdit* box, const QString& text);
  void PressEnter(QWidget* w);
  void Click(QAbstractButton* button);
  void ClickTab(int page);
  // Sets a spin box by typing its value and pressing Enter.
  void SetSpin(QWidget* spin, const QString& text);

  // Clicks "一次倒筒" (press and release, as a hand does): the workroom list
  // opens and stays open for the choice.
  void ClickFirstRewind();
  bool WorkroomPopupOpen();
  // In the open workroom list, picks the entry with this text (keyboard).
  void ChooseWorkroom(const QString& text);
  // Closes the open workroom list without a choice (Escape).
  void CloseWorkroomPopup();

  // Covered-yarn page filled for machine 12: spindle count, sides, tiers and
  // J range as given, batch K1234, spec 20D/70D, twist 上S下Z,
  // nylon 半光 有光, date 2024-03-01.
  void FillCovered(const QString& machine, QAbstractButton* spindles, bool l, bool r, bool s,
                   bool x, int startJ, int endJ);
  // Selects the list entries with these indexes as ctrl-clicks would.
  void SelectPositions(const QList<int>& indexes);
  // The entries of the position list.
  QStringList Positions();

 protected:
  TfmMain* FW;
};

// The real main window, shown offscreen without connecting. Owns a fresh
// configuration store (optionally preset with lines) for the window's
// lifetime and the test seam that answers its dialogs.
class TWindowDriver : public TWindowActions {
 public:
  explicit TWindowDriver(const QString& configName = QStringLiteral("qinghe-test.cfg"),
                         const QStringList& configLines = {});
  ~TWindowDriver();

  // Offers `printers` as the installed ones, chooses the first, and sends
  // every print job to `pdf` at 300 dpi on a 100 x 25 mm page.
  void PrintToPdf(const QString& pdf, const QStringList& printers);

  TTestUi Ui;

 private:
  std::unique_ptr<TfmMain> FWindow;
};
