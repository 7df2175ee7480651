#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;
class QWindow;

// Watches one top-level widget until the window system has shown and exposed
// its window and the widget has painted into it: the moment the operator
// sees the window. Then writes "shown<TAB>ms<TAB>note" on stdout (ms since
// Started, which the program starts as the first thing in main()) and ends
// the event loop. bench/startup reads that line. User-interface thread only.
class TShownProbe : public QObject {
 public:
  // Note gives the third field (empty when not set).
  TShownProbe(QWidget* window, const QElapsedTimer& started,
              std::function<QString()> note = nullptr);

  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Report();

  QWidget* FWindow;
  QWindow* FHandle = nullptr;
  QElapsedTimer FStarted;
  std::function<QString()> FNote;
  bool FDone = false;
};
