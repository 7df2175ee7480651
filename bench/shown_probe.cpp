#include "bench/shown_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

TShownProbe::TShownProbe(QWidget* window, const QElapsedTimer& started,
                         std::function<QString()> note)
    : FWindow(window), FStarted(started), FNote(std::move(note)) {
  // The native window only exists once the widget is shown: its show event
  // comes after it is created and before the window system maps it.
  FWindow->installEventFilter(this);
}

bool TShownProbe::eventFilter(QObject* watched, QEvent* e) {
  if (watched == FWindow && e->type() == QEvent::Show && !FHandle) {
    FHandle = FWindow->windowHandle();
    if (FHandle) FHandle->installEventFilter(this);
  } else if (watched == FHandle && e->type() == QEvent::Expose && FHandle->isExposed() &&
             !FDone) {
    FDone = true;
    // The widget paints its backing store while Qt handles this very expose
    // event, after the filters: report once that is done.
    QTimer::singleShot(0, this, [this] { Report(); });
  }
  return false;
}

void TShownProbe::Report() {
  const double ms = FStarted.nsecsElapsed() / 1e6;
  const QString note = FNote ? FNote() : QString();
  std::printf("shown\t%.3f\t%s\n", ms, note.toUtf8().constData());
  std::fflush(stdout);
  QCoreApplication::quit();
}
