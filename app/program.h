#pragma once

#include <memory>

class TfmMain;

// The process-wide objects in their fixed order of creation (configuration
// store, progress window and run log, data module, detector window, then the
// main window) and their end in reverse order, with the configuration store
// saved last. main() runs one over the application object it made; the
// end-to-end tests run the same sequence in-process.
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
};
