/*
 * Lets the command line answer first, ending the process before any QApplication exists if the
 * result is zero or more; otherwise runs TProgram.
 */
#include "app/program.h"
#include "labels/fonts.h"
#include "labels/sheet_layout.h"
#include "services/command_line.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  if (const int answered = AnswerCommandLine(argc, argv); answered >= 0) return answered;
  KeepFreedMemoryForPrinting();
  QApplication app(argc, argv);
  RegisterFontSubstitutions();
  TProgram program;
  return program.Exec();
}
