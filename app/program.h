#pragma once

#include <memory>

class TfmMain;
class TUpdateTrial;

// The process-wide objects in their fixed order of creation (configuration
// store, progress window and run log, data module, detector window, then the
// main window) and their end in reverse order, with the configuration store
// saved last. main() runs one over the application object it made; the
// end-to-end tests run the same sequence in-process.
//
// A run started by an update's restart script learns from it whether it is
// the new build on trial (which passes once its window has been shown for a
// while, update_trial.h) or the previous program put back because the new
// build could not start (said in the status line and the run log, and the
// build remembered as refused).
class TProgram {
 public:
  TProgram();
  ~TProgram();
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  TfmMain& MainWindow() { return *FMain; }
  // Shows the main window and runs the event loop until it ends.
  int Exec();

 private:
  std::unique_ptr<TfmMain> FMain;
  std::unique_ptr<TUpdateTrial> FTrial;
};
