#include "app/program.h"
#include "labels/fonts.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  RegisterFontSubstitutions();
  TProgram program;
  return program.Exec();
}
