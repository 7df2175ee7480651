// What the update files need of a POSIX file system: a link placed where the
// new executable goes, and folders an operator's account cannot write; and
// the runtime of the Linux program.
#include "services/app_runtime.h"
#include "update/update_package.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <gnu/libc-version.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(UpdatePackage, UnpackReplacesALinkInsteadOfWritingThroughIt) {
  const QString dir = FreshTestDir("update/newer-link");
  WriteFileBytes(dir + "/victim", "precious");
  WriteFileBytes(dir + "/qinghe", "new build");
  const QString archive = ZipExecutable(dir + "/qinghe");
  ASSERT_TRUE(QFile::link(dir + "/victim", dir + "/qinghe.newer"));
  EXPECT_TRUE(UnzipFirstEntry(archive, dir + "/qinghe.newer"));
  EXPECT_EQ(ReadFileBytes(dir + "/victim"), "precious");
  EXPECT_FALSE(QFileInfo(dir + "/qinghe.newer").isSymLink());
  EXPECT_EQ(ReadFileBytes(dir + "/qinghe.newer"), "new build");
}

// Whether a copy may replace its own executable, asked of real folders as an
// operator's account sees them: root writes anywhere, so the check runs in a
// child that has become "nobody" when the test runs as root.
TEST(FolderAcceptsFiles, AsTheOperatorSeesTheFolder) {
  struct {
    const char* Name;
    QFileDevice::Permissions Mode;
    bool Accepts;
  } cases[] = {
      {"open-to-all", QFileDevice::Permissions(0x7777), true},
      {"owner-only", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadOther | QFileDevice::ExeOther,
       ::geteuid() != 0},  // as root the owner is root, not the operator
      {"read-only", QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                        QFileDevice::ExeOther,
       false},
  };
  const QString base = FreshTestDir("update/accepts");
  QFile::setPermissions(base, QFileDevice::Permissions(0x7777));
  QFile::setPermissions(TestTempDir(), QFileDevice::Permissions(0x7755));
  QFile::setPermissions(TestTempDir() + "/update", QFileDevice::Permissions(0x7755));
  for (const auto& c : cases) {
    const QString dir = base + '/' + c.Name;
    QDir().mkpath(dir);
    ASSERT_TRUE(QFile::setPermissions(dir, c.Mode)) << c.Name;
    bool accepts;
    if (::geteuid() == 0) {
      const pid_t child = ::fork();
      if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(FolderAcceptsFiles(dir) ? 1 : 0);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << c.Name;
      accepts = WEXITSTATUS(status) == 1;
    } else {
      accepts = FolderAcceptsFiles(dir);
    }
    EXPECT_EQ(accepts, c.Accepts) << c.Name;
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0)
        << c.Name << ": the probe leaves nothing behind";
    QFile::setPermissions(dir, QFileDevice::Permissions(0x7777));
  }
}

// The runtime a copy compares a published build with names every shared
// library the program links, each by the soname its NEEDED entry gives, and
// the C library's version: a build linked against another of any of them
// would not start beside the desk's libraries.
TEST(Runtime, NamesEverySharedLibraryTheProgramLinks) {
  QProcess readelf;
  readelf.start("readelf", {"-d", QStringLiteral(QINGHE_PROGRAM)});
  ASSERT_TRUE(readelf.waitForFinished(30000));
  const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
  QStringList needed;
  for (auto it = QRegularExpression(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])").globalMatch(dynamic);
       it.hasNext();)
    needed << it.next().captured(1);
  ASSERT_GE(needed.size(), 10) << dynamic.toStdString();
  const QString runtime = RuntimeFingerprint();
  const QStringList named = runtime.split(QRegularExpression("[ ;:]+"), Qt::SkipEmptyParts);
  for (const QString& library : needed)
    EXPECT_TRUE(named.contains(library)) << library.toStdString() << " is not in " << runtime.toStdString();
  EXPECT_TRUE(runtime.contains(QStringLiteral("glibc %1:").arg(QLatin1String(gnu_get_libc_version()))))
      << runtime.toStdString();
}
