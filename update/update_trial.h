#pragma once

#include "update/refused_builds.h"

#include <QString>
#include <QTimer>

#include <optional>

// What the restart script (restart_script.h) told this run through the
// environment. Taken once at start; the variables are then removed, so no
// program this one starts (the next restart script) inherits them.
struct TRestartReport {
  // Set when this run is a new build on trial: the previous program's file,
  // which this build removes once it has shown that it starts.
  QString Previous;
  // Set when this run is the previous program put back: the new build that
  // could not start.
  std::optional<TBuildId> Failed;
};
TRestartReport TakeRestartReport();

// The operator's text for a build that could not start.
QString FailedToStartText(const TBuildId& build);

// A new build's trial: once its window has been shown and it has run for
// PassAfter since, or when it ends in order after its window was shown (the
// operator closed it), it has passed, and the previous program's file goes.
// A build that ends any other way before then leaves the file for its restart
// script, which puts it back.
class TUpdateTrial {
 public:
  static constexpr int PassAfterMs = 30000;
  explicit TUpdateTrial(QString previous, int passAfterMs = PassAfterMs);

  bool Running() const { return !FPrevious.isEmpty() && !FPassed; }
  // The main window has been shown: the wait begins (once).
  void WindowShown();
  // The program ends in order; passes when the window was shown.
  void EndedInOrder();
  // Removes the previous program's file; once.
  void Pass();

 private:
  QString FPrevious;
  bool FShown = false;
  bool FPassed = false;
  QTimer FTimer;
};
