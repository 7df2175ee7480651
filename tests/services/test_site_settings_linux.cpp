// The machine-wide site file on Linux: root's alone, in a folder that is
// root's alone. Owners other than root need root to be set up.
#include "services/platform/files.h"
#include "services/site_settings.h"
#include "tests/support/test_paths.h"

#include <QFile>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(AdministratorOnly, RootsFileInRootsFolderOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
  const passwd* nobody = ::getpwnam("nobody");
  const group* nogroup = ::getgrgid(nobody ? nobody->pw_gid : 65534);
  ASSERT_TRUE(nobody && nogroup);
  const QString other = QString::fromLocal8Bit(nobody->pw_name);
  const QString otherGroup = QString::fromLocal8Bit(nogroup->gr_name);
  const struct {
    const char* Name;
    uid_t FileOwner;
    gid_t FileGroup;
    mode_t FileMode;
    uid_t FolderOwner;
    mode_t FolderMode;
    QStringList Reasons;  // each must be in the text; none: no problem
  } cases[] = {
      {"root_0640_in_root_0755", 0, 0, 0640, 0, 0755, {}},
      {"root_group_may_write", 0, 0, 0660, 0, 0755, {}},
      {"owned_by_an_operator", nobody->pw_uid, 0, 0600, 0, 0755, {"文件的所有者 " + other}},
      {"writable_by_everybody", 0, 0, 0666, 0, 0755, {"文件非管理员（所有用户）"}},
      {"writable_by_a_group", 0, nogroup->gr_gid, 0660, 0, 0755,
       {"文件非管理员（组 " + otherGroup + "）"}},
      {"folder_of_an_operator", 0, 0, 0640, nobody->pw_uid, 0755,
       {"所在文件夹的所有者 " + other}},
      {"folder_anybody_may_write", 0, 0, 0640, 0, 01777, {"所在文件夹非管理员（所有用户）"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dir = FreshTestDir(QStringLiteral("machine-wide/%1").arg(c.Name));
    const QString file = dir + "/site.ini";
    WriteFileBytes(file, "[directory]\nhost=h\n");
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.FileOwner, c.FileGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.FileMode), 0);
    ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), c.FolderOwner, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), c.FolderMode), 0);
    const QString problem = AdministratorOnlyProblem(file);
    if (c.Reasons.isEmpty()) {
      EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    } else {
      EXPECT_TRUE(problem.startsWith("站点设置文件 " + file)) << problem.toStdString();
      for (const QString& reason : c.Reasons)
        EXPECT_TRUE(problem.contains(reason)) << problem.toStdString();
    }
    ::chmod(QFile::encodeName(dir).constData(), 0755);
  }
  EXPECT_FALSE(NonAdministratorsOf(TestTempDir() + "/machine-wide/missing").Known);
}
