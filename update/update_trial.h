#pragma once

#include "update/refused_builds.h"

#include <QString>
#include <QTimer>

#include <optional>

// What the restart script (restart_script.h) told this run through the
// environment. Taken once at start; the variables are then removed, so no
// program this one starts (the next restart script) inherits them.
struct TRestartReport {
  // Set when this run is a new build on trial from its download: that file,
  // and the installed program it takes the place of once it passes.
  QString Trial;
  QString Install;
  // Set when this run is a new build on trial that a restart script of an
  // earlier build put in place: the previous program's file, which this
  // build removes once it has shown that it starts.
  QString Previous;
  // Set when this run is the installed program started again: the new build
  // that could not start.
  std::optional<TBuildId> Failed;
};
TRestartReport TakeRestartReport();

// The operator's text for a build that could not start.
QString FailedToStartText(const TBuildId& build);

// A new build's trial: once its window has been shown and it has run for
// PassAfter since, or when it ends in order after its window was shown (the
// operator closed it), it has passed: it moves its own file over the
// installed program (or removes the previous program's file). A build that
// ends any other way before then, or is ended by its restart script for
// taking too long (ShowWithin + PassAfter), leaves that to the script, which
// starts the installed program again.
class TUpdateTrial {
 public:
  static constexpr int ShowWithinMs = 60000;
  static constexpr int PassAfterMs = 30000;
  explicit TUpdateTrial(const TRestartReport& report, int passAfterMs = PassAfterMs);

  bool Running() const { return (!FTrial.isEmpty() || !FPrevious.isEmpty()) && !FPassed; }
  // The main window has been shown: the wait begins (once).
  void WindowShown();
  // The program ends in order; passes when the window was shown.
  void EndedInOrder();
  // Takes the installed program's place; once.
  void Pass();

 private:
  QString FTrial, FInstall, FPrevious;
  bool FShown = false;
  bool FPassed = false;
  QTimer FTimer;
};
