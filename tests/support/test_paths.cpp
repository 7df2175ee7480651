#include "tests/support/test_paths.h"

#include <QTemporaryDir>

namespace {
QTemporaryDir& Dir() {
  static QTemporaryDir dir;
  return dir;
}
}  // namespace

QString TestTempDir() { return Dir().path(); }
