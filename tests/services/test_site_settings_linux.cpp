// The machine-wide site file on Linux: root's alone, in a folder that is
// root's alone, and deciding the key and the encryption over an operator's
// file. Owners other than root need root to be set up. Where the site file
// is looked for.
#include "services/platform/files.h"
#include "services/platform/folders.h"
#include "services/site_settings.h"
#include "tests/support/test_paths.h"

#include <QDir>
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

// An installed copy in the system's folder of programs reads the
// administrator's file only; a copy elsewhere (a checkout, a folder of its
// own) also the file beside it, first.
TEST(SiteSettingsPlaces, NoSiteFileBesideTheSystemsPrograms) {
  const QString system = SystemSiteSettingsFile();
  for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin", "/usr/sbin"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(TSiteSettings::PlacesBeside(QLatin1String(folder)), QStringList{system});
  }
  const QString own = FreshTestDir("places/own");
  EXPECT_EQ(TSiteSettings::PlacesBeside(own), QStringList({own + "/site.ini", system}));
  // A link to the system's folder is that folder.
  const QString link = TestTempDir() + "/places/bin-link";
  QFile::remove(link);
  ASSERT_TRUE(QFile::link("/usr/bin", link));
  EXPECT_EQ(TSiteSettings::PlacesBeside(link), QStringList{system});
}

// The machine-wide file decides for every account which key builds must be
// signed with and how each connection is encrypted: a file an operator may
// write (beside the program, or named by QINGHE_SITE_CONFIG) cannot change
// that. What the machine-wide file leaves unsaid stays the other file's; a
// machine-wide file that is refused decides nothing and is named in a
// warning.
TEST(SiteSettingsMachineWide, ItsKeyAndEncryptionWinOverAnOperatorsFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "the machine-wide file must be root's";
  const QString dir = FreshTestDir("machine-wide/decides");
  const QString wide = dir + "/etc/site.ini";
  const QString own = dir + "/operator/site.ini";
  QDir().mkpath(dir + "/etc");
  QDir().mkpath(dir + "/operator");
  const QString adminKey = QString(64, 'a'), operatorKey = QString(64, 'b');
  WriteFileBytes(own, QString("[directory]\nhost=dir.example\ntls=off\n[servers]\ntls=off\n"
                              "[erp]\ntls=off\n[update]\npublic_key=%1\n")
                          .arg(operatorKey)
                          .toUtf8());
  ::chmod(QFile::encodeName(own).constData(), 0600);
  const struct {
    const char* Name;
    QByteArray Wide;           // the machine-wide file's text; empty: none
    mode_t WideMode;
    QString Key;               // the key used
    TTlsMode Directory, Servers, Erp;
    QString Warning;           // a part of the one warning; empty: none
  } cases[] = {
      {"no_machine_wide_file", "", 0644, operatorKey, TTlsMode::Off, TTlsMode::Off, TTlsMode::Off, ""},
      {"key_and_servers_tls",
       QString("[servers]\ntls=required\nca=ca.pem\n[update]\npublic_key=%1\n").arg(adminKey).toUtf8(),
       0644, adminKey, TTlsMode::Off, TTlsMode::Required, TTlsMode::Off,
       "中的 [update] public_key、[servers] tls/ca 与全机设置 " + wide + " 不同，以全机设置为准"},
      {"an_empty_key_is_a_decision_too", "[update]\npublic_key=\n[erp]\nca=erp.pem\n", 0644, "",
       TTlsMode::Off, TTlsMode::Off, TTlsMode::Preferred, "[update] public_key、[erp] tls/ca"},
      {"says_nothing_of_them", "[directory]\nhost=other.example\n", 0644, operatorKey,
       TTlsMode::Off, TTlsMode::Off, TTlsMode::Off, ""},
      {"refused_machine_wide_file",
       QString("[update]\npublic_key=%1\n").arg(adminKey).toUtf8(), 0666, operatorKey,
       TTlsMode::Off, TTlsMode::Off, TTlsMode::Off, "不是只有管理员才能设置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(wide);
    if (!c.Wide.isEmpty()) {
      WriteFileBytes(wide, c.Wide);
      ::chmod(QFile::encodeName(wide).constData(), c.WideMode);
    }
    const TSiteSettings s = TSiteSettings::LoadFrom({own, wide}, wide);
    ASSERT_TRUE(s.Found) << s.Problem.toStdString();
    EXPECT_EQ(s.FileName, own);
    EXPECT_EQ(s.DirectoryHost, "dir.example") << "the rest is the operator's file's";
    EXPECT_EQ(s.UpdatePublicKey, c.Key);
    EXPECT_EQ(s.DirectoryTls.Mode, c.Directory);
    EXPECT_EQ(s.ServerTls.Mode, c.Servers);
    EXPECT_EQ(s.ErpTls.Mode, c.Erp);
    if (c.Servers == TTlsMode::Required) EXPECT_EQ(s.ServerTls.CaFile, dir + "/etc/ca.pem");
    const QStringList warnings = s.Warnings.filter(c.Warning.isEmpty() ? "全机" : c.Warning);
    EXPECT_EQ(warnings.size(), c.Warning.isEmpty() ? 0 : 1) << s.Warnings.join("\n").toStdString();
  }
  // The machine-wide file itself is read as it is.
  WriteFileBytes(wide, QString("[update]\npublic_key=%1\n").arg(adminKey).toUtf8());
  ::chmod(QFile::encodeName(wide).constData(), 0644);
  const TSiteSettings alone = TSiteSettings::LoadFrom({dir + "/none.ini", wide}, wide);
  EXPECT_EQ(alone.FileName, wide);
  EXPECT_EQ(alone.UpdatePublicKey, adminKey);
  EXPECT_TRUE(alone.Warnings.filter("全机").isEmpty()) << alone.Warnings.join("\n").toStdString();
}
