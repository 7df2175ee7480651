#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

// A small borderless window that stays above everything and shows one prompt
// and a bar while a long job runs on the user-interface thread. While it is
// shown the program's other windows are disabled. User-interface thread only.
class TfmProgress : public QWidget {
  Q_OBJECT
 public:
  explicit TfmProgress(QWidget* parent = nullptr);

  // withBar false: a running bar without a position.
  void ShowProgress(const QString& prompt, bool withBar);
  void SetProgress(int position);
  void HideProgress();

  QString Prompt() const;
  int Position() const { return FPosition; }
  bool ShowsPosition() const;
  const QList<QPointer<QWidget>>& DisabledWindows() const { return FDisabledWindows; }

 private:
  QLabel* lbPrompt;
  QProgressBar* pb;
  int FPosition = 0;
  QList<QPointer<QWidget>> FDisabledWindows;
};

extern TfmProgress* fmProgress;
