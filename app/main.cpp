#include "app/program.h"
#include "labels/fonts.h"
#include "labels/sheet_layout.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  KeepFreedMemoryForPrinting();
  QApplication app(argc, argv);
  RegisterFontSubstitutions();
  TProgram program;
  return program.Exec();
}
