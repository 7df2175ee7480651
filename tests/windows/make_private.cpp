// Gives a file the access list of a file only its owner may touch. Wine
// hands files without one to everybody, and the program rightly refuses a
// site settings file others may change; the tests under Wine run this on the
// site file they put beside the program, as an administrator would set it.
#include "tests/support/test_disk.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_private FILE\n");
    return 2;
  }
  ExposeToOthers(QString::fromLocal8Bit(argv[1]), false, false);
  return 0;
}
