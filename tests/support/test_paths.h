#pragma once

#include <QString>

// A fresh private folder for one test program, removed at its end; the
// configuration folder of the program under test lies inside it.
QString TestTempDir();
