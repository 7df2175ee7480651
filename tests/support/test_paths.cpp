/*
 * Keeps one temporary folder per test program, made on first use and deleted with the static
 * object at exit, and reads and writes whole files.
 */
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QTemporaryDir& Dir() {
  static QTemporaryDir dir;
  return dir;
}
}  // namespace

QString TestTempDir() { return Dir().path(); }

QString FreshTestDir(const QString& relative) {
  const QString dir = TestTempDir() + '/' + relative;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

QByteArray ReadFileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT macros return from the function on failure, so it must return void.
void WriteFileBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}
