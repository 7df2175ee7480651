/*
 * Shows a prompt and a bar during a job that keeps the event loop from running, so every change is
 * painted at once. ShowProgress disables the other visible windows and remembers them, SetProgress
 * moves the bar, and HideProgress enables the remembered windows again and brings the main window
 * forward. A ShowProgress without its HideProgress leaves those windows disabled.
 */
#include "services/progress_form.h"

#include "services/ui_seam.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

TfmProgress* fmProgress = nullptr;

TfmProgress::TfmProgress(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("fmProgress");
  setWindowTitle("fmProgress");
  setFixedSize(359, 110);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::ToolTipBase));
  setPalette(pal);

  lbPrompt = new QLabel(QStringLiteral("正在更新，请稍候..."), this);
  lbPrompt->setObjectName("lbPrompt");
  lbPrompt->move(24, 24);
  lbPrompt->resize(315, 24);
  QFont f(QStringLiteral("楷体"));
  f.setPixelSize(21);
  f.setBold(true);
  f.setFixedPitch(true);
  lbPrompt->setFont(f);

  pb = new QProgressBar(this);
  pb->setObjectName("pb");
  pb->setGeometry(24, 64, 315, 20);
  pb->setRange(0, 100);
  pb->setTextVisible(false);

  if (QScreen* s = QGuiApplication::primaryScreen()) {
    QRect r = s->availableGeometry();
    move(r.center() - QPoint(width() / 2, height() / 2));
  }
}

void TfmProgress::ShowProgress(const QString& prompt, bool withBar) {
  lbPrompt->setText(prompt);
  FPosition = 0;
  if (withBar) {
    pb->setRange(0, 100);
    pb->setValue(0);
  } else {
    pb->setRange(0, 0);  // Qt's "busy" bar: it moves without a position
  }
  // A second call while the window is up changes only the prompt and the bar; the list of disabled
  // windows stays as it was.
  if (!isVisible()) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // Windows that are already disabled are left out, so HideProgress does not enable one that
      // something else had disabled.
      if (w != this && w->isVisible() && w->isEnabled()) {
        w->setEnabled(false);
        FDisabledWindows.append(w);
      }
    }
    ShowAndPaintNow(this);
  }
  repaint();
}

void TfmProgress::SetProgress(int position) {
  FPosition = position;
  // The busy bar has the range 0 to 0; a position set there would mean nothing, so only FPosition
  // keeps it.
  if (ShowsPosition()) pb->setValue(position);
  repaint();
}

void TfmProgress::HideProgress() {
  hide();
  // An entry is null when its window was destroyed in the meantime.
  for (qsizetype i = FDisabledWindows.size() - 1; i >= 0; --i)
    if (FDisabledWindows[i]) FDisabledWindows[i]->setEnabled(true);
  FDisabledWindows.clear();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->property("qinghe_main_window").toBool() && w->isVisible()) {
      w->raise();
      w->activateWindow();
    }
  }
}

QString TfmProgress::Prompt() const { return lbPrompt->text(); }
bool TfmProgress::ShowsPosition() const { return pb->maximum() > 0; }
