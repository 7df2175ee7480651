#pragma once

#include <QByteArray>
#include <QString>

// A fresh private folder for one test program, removed at its end; the
// configuration folder of the program under test lies inside it.
QString TestTempDir();

// TestTempDir() + "/" + relative, emptied (or made) for the caller.
QString FreshTestDir(const QString& relative);

// A file's bytes; empty when it cannot be read.
QByteArray ReadFileBytes(const QString& path);
// Creates or truncates the file and writes the bytes; a gtest failure when
// that does not work.
void WriteFileBytes(const QString& path, const QByteArray& bytes);
