#include "tests/support/test_disk.h"

#include <stdexcept>

bool TFileSizeLimit::Available() { return false; }

TFileSizeLimit::TFileSizeLimit(qint64) {
  throw std::logic_error("no file size limit on this system; check Available() first");
}

TFileSizeLimit::~TFileSizeLimit() = default;
