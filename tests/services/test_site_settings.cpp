/*
 * Checks how the bytes of a site file become settings, which files are refused and why, and where
 * a site file is looked for. Most tests write a small file into the test folder, load it with
 * LoadFile and compare the fields. Those concerned with the run log name the file in
 * QINGHE_SITE_CONFIG instead, open the log, call ReloadSiteSettings and close the log before
 * reading it. The variable and the shared settings outlive a test, so tests that change them end
 * by naming no-site.ini and reloading. Splitting of host and port and command line options are
 * tested here too.
 */
#include "services/command_line.h"
#include "services/platform/folders.h"
#include "services/run_log.h"
#include "services/site_settings.h"
#include "tests/support/test_disk.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(SiteSettings, ReadsEveryGroupWithDefaults) {
  QString name = TestTempDir() + "/site-test.ini";
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // "password" stands under both [directory] and [servers]; s3cret and p must reach different
  // fields, so a key has its meaning only together with its section.
  f.write("[directory]\nhost=dir.example\npassword=s3cret\n"
          "[servers]\nknown1_listed=203.0.113.9\nknown1_local=192.168.1.5\n"
          "known2_listed=vlk.example.net\nknown2_local=192.168.2.5:3307\npassword=p\n"
          "[update]\npublic_key=abcd\n");
  f.close();
  ExposeToOthers(name, false, false);
  TSiteSettings s = TSiteSettings::LoadFile(name);
  EXPECT_TRUE(s.Found) << s.Problem.toStdString();
  EXPECT_EQ(s.DirectoryHost, "dir.example");
  // The file names no directory port, no user and no connect_timeout: 33066, vlkadm and 300 below
  // are the defaults.
  EXPECT_EQ(s.DirectoryPort, 33066);
  EXPECT_EQ(s.DirectoryUser, "vlkadm");
  EXPECT_EQ(s.DirectoryPassword, "s3cret");
  EXPECT_EQ(s.Known2Local, "192.168.2.5:3307");
  EXPECT_EQ(s.ServerPassword, "p");
  EXPECT_EQ(s.ConnectTimeout, 300);
  EXPECT_EQ(s.UpdatePublicKey, "abcd");
  EXPECT_FALSE(TSiteSettings::LoadFile(TestTempDir() + "/missing.ini").Found);
}

namespace {
// Returns the full path of a newly written file. An older one is removed first, so that its
// permissions cannot carry over from an earlier run. The folder must exist already. A right given
// to the group or to others counts as exposure, so ReadGroup alone is enough to set the first
// flag. The open is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value.
QString WriteSite(const QString& fileName, const QByteArray& bytes,
                  QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
  const QString name = TestTempDir() + '/' + fileName;
  QFile f(name);
  f.remove();
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  f.close();
  f.setPermissions(permissions);
  ExposeToOthers(name, permissions & (QFile::ReadOther | QFile::ReadGroup),
                 permissions & (QFile::WriteOther | QFile::WriteGroup));
  return name;
}

QString ReadLog(const QString& fileName) {
  QFile f(fileName);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}  // namespace

// Every printable character may be part of a password: the value is the
// whole rest of the line after the first "=", nothing in it is interpreted.
TEST(SiteSettings, PasswordsAreReadLiterally) {
  // The 95 characters from blank (32) to "~" (126). The blank comes first, so this case also fails
  // if leading blanks of a password are trimmed.
  QByteArray printable;
  for (char c = ' '; c <= '~'; ++c) printable += c;
  const struct {
    const char* Name;
    QByteArray Password;
  } cases[] = {
      {"comma", "ab,cd"},
      {"semicolon", "pass;word"},
      {"hash", "pass#word"},
      {"backslash", "back\\slash\\"},
      {"double_quotes", "\"quoted\""},
      {"single_quotes", "'q'"},
      {"leading_semicolon", ";x"},
      {"equals_signs", "a=b=="},
      {"percent_escapes", "%41%U0041"},
      {"brackets", "[servers]"},
      {"blanks_inside_and_around", " a b  "},
      {"tab", "a\tb"},
      {"chinese", "密码;甲,乙"},
      {"every_printable_ascii", printable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The first section ends its lines with CRLF, the second with LF. The carriage return belongs
    // to the line end and must go, while blanks at the end of the password, as in " a b  ", must
    // stay.
    const QString file = WriteSite(QString("site-pw-%1.ini").arg(c.Name),
                                   "[directory]\r\nhost=h\r\npassword=" + c.Password +
                                       "\r\n[servers]\npassword=" + c.Password + "\n");
    const TSiteSettings s = TSiteSettings::LoadFile(file);
    EXPECT_TRUE(s.Found);
    EXPECT_EQ(s.DirectoryPassword, QString::fromUtf8(c.Password));
    EXPECT_EQ(s.ServerPassword, QString::fromUtf8(c.Password));
  }
}

TEST(SiteSettings, CommentsAreWholeLinesOrFollowASectionName) {
  // The text starts with a UTF-8 byte order mark. Unless it is dropped, the first line does not
  // begin with ";" and would be refused as a line without an equals sign.
  const QString file = WriteSite("site-comments.ini",
                                 "\xEF\xBB\xBF; the site of the first plant\n"
                                 "# another comment\n"
                                 "  [directory]   ; the directory server\n"
                                 "host = dir.example \n"
                                 "PassWord=x ; not a comment\n"
                                 "password=second one is ignored\n"
                                 "\n"
                                 "[Client]\n"
                                 "connect_timeout=7\n");
  const TSiteSettings s = TSiteSettings::LoadFile(file);
  EXPECT_TRUE(s.Found);
  // The blanks around this value are dropped, unlike those of a password.
  EXPECT_EQ(s.DirectoryHost, "dir.example");
  EXPECT_EQ(s.DirectoryPassword, "x ; not a comment") << "names ignore case; the first one wins";
  EXPECT_EQ(s.ConnectTimeout, 7);
}

// A file that cannot be used says why and where; the run log keeps the reason.
TEST(SiteSettings, UnusableFilesAreRefusedWithTheirReason) {
  const struct {
    const char* Name;
    QByteArray Bytes;
    QFile::Permissions Permissions;
    const char* Reason;
  } cases[] = {
      {"line_without_equals_sign", "[directory]\nhost=h\npassword\n",
       QFile::ReadOwner | QFile::WriteOwner, "第3行"},
      {"unclosed_section", "[directory\nhost=h\n", QFile::ReadOwner | QFile::WriteOwner, "第1行"},
      {"not_utf8", "[directory]\nhost=h\npassword=\xb4\xf2\n", QFile::ReadOwner | QFile::WriteOwner,
       "第3行"},
      {"binary_garbage", QByteArray("\x00\x01\x02garbage", 10),
       QFile::ReadOwner | QFile::WriteOwner, "第1行"},
      // The file is UTF-8 throughout: a comment in an editor's code page too.
      {"not_utf8_in_a_comment", "; \xb5\xda\xd2\xbb\xb3\xa7\n[directory]\nhost=h\n",
       QFile::ReadOwner | QFile::WriteOwner, "第1行不是UTF-8文本"},
      {"not_utf8_after_a_section", "[directory] ; \xb5\xda\xd2\xbb\nhost=h\n",
       QFile::ReadOwner | QFile::WriteOwner, "第1行不是UTF-8文本"},
      // No site file is that large; reading one without a bound could take
      // all the memory there is.
      {"larger_than_64_KiB",
       "[directory]\nhost=h\n" + QByteArray(64 * 1024, ';') + "\n",
       QFile::ReadOwner | QFile::WriteOwner, "大于 64 KiB"},
      {"writable_by_others", "[directory]\nhost=h\npassword=p\n",
       QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther,
       "其他用户可以修改"},
  };
  const QString log = TestTempDir() + "/site-refused/running.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = WriteSite(QString("site-bad-%1.ini").arg(c.Name), c.Bytes, c.Permissions);
    const TSiteSettings s = TSiteSettings::LoadFile(file);
    EXPECT_FALSE(s.Found);
    EXPECT_TRUE(s.DirectoryHost.isEmpty() && s.DirectoryPassword.isEmpty())
        << "nothing of a refused file is used";

    // The same log file serves every case. Opening it starts it afresh, so a reason found in the
    // text comes from this case and not from an earlier one.
    OpenRunLog(log);
    qputenv("QINGHE_SITE_CONFIG", QFile::encodeName(file));
    ReloadSiteSettings();
    EXPECT_FALSE(SiteSettings().Found);
    CloseRunLog();
    const QString text = ReadLog(log);
    EXPECT_TRUE(text.contains("Error] ") && text.contains(file) && text.contains(c.Reason))
        << text.toStdString();
  }
  qputenv("QINGHE_SITE_CONFIG", (TestTempDir() + "/no-site.ini").toUtf8());
  ReloadSiteSettings();
}

TEST(SiteSettings, FileReadableByOthersIsUsedWithAWarning) {
  const QString file =
      WriteSite("site-readable.ini", "[directory]\nhost=h\npassword=p\n",
                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  const QString log = TestTempDir() + "/site-readable/running.log";
  OpenRunLog(log);
  qputenv("QINGHE_SITE_CONFIG", QFile::encodeName(file));
  ReloadSiteSettings();
  EXPECT_TRUE(SiteSettings().Found);
  EXPECT_EQ(SiteSettings().DirectoryPassword, "p");
  CloseRunLog();
  const QString text = ReadLog(log);
  EXPECT_TRUE(text.contains("Warning] ") && text.contains(file) &&
              text.contains("其他用户可以读取"))
      << text.toStdString();
  // "=p" would appear if the log quoted the line password=p. The log does contain the file's path,
  // so the name of the test file must hold neither string.
  EXPECT_FALSE(text.contains("password") || text.contains("=p")) << "no secret in the log";
  qputenv("QINGHE_SITE_CONFIG", (TestTempDir() + "/no-site.ini").toUtf8());
  ReloadSiteSettings();
}

// A file of exactly the bound is still read.
TEST(SiteSettings, FileOfExactly64KiBIsRead) {
  QByteArray bytes = "[directory]\nhost=h\n";
  // 65536 - 19 - 1 = 65516 semicolons and a line feed fill the file to the bound; they form a
  // comment line, which leaves the settings untouched.
  bytes += QByteArray(64 * 1024 - bytes.size() - 1, ';') + "\n";
  ASSERT_EQ(bytes.size(), 64 * 1024);
  const TSiteSettings s = TSiteSettings::LoadFile(WriteSite("site-64k.ini", bytes));
  EXPECT_TRUE(s.Found) << s.Problem.toStdString();
  EXPECT_EQ(s.DirectoryHost, "h");
}

// Where the settings were looked for: the file QINGHE_SITE_CONFIG names, or
// else the file beside the program and the system's. A missing file is
// reported with every one of them.
TEST(SiteSettings, NotFoundNamesEveryPlaceSearched) {
  const QString missing = TestTempDir() + "/没有 这个/site.ini";
  qputenv("QINGHE_SITE_CONFIG", QFile::encodeName(missing));
  const TSiteSettings named = TSiteSettings::Load();
  EXPECT_FALSE(named.Found);
  // An empty Problem tells a missing file from a refused one: both have Found false, but a refusal
  // gives its reason in Problem.
  EXPECT_TRUE(named.Problem.isEmpty());
  EXPECT_EQ(named.Searched, QStringList{missing});
  EXPECT_TRUE(named.NotFoundText().startsWith("没有找到站点设置（目录服务器），无法检测服务器地址"));
  EXPECT_TRUE(named.NotFoundText().contains(QDir::toNativeSeparators(missing)))
      << named.NotFoundText().toStdString();

  qunsetenv("QINGHE_SITE_CONFIG");
  const QStringList places = TSiteSettings::Places();
  ASSERT_EQ(places.size(), 2);
  EXPECT_EQ(places[0], QCoreApplication::applicationDirPath() + "/site.ini");
  EXPECT_EQ(places[1], SystemSiteSettingsFile());
  // Only Searched is filled in, so the text must be built from that list and not from another
  // search.
  TSiteSettings nowhere;
  nowhere.Searched = places;
  for (const QString& place : places)
    EXPECT_TRUE(nowhere.NotFoundText().contains(QDir::toNativeSeparators(place)))
        << nowhere.NotFoundText().toStdString();
  qputenv("QINGHE_SITE_CONFIG", (TestTempDir() + "/no-site.ini").toUtf8());
  ReloadSiteSettings();
}

TEST(SiteSettings, HostAndPortSplit) {
  // The last argument of SplitHostPort is the port used when the text has none or an unusable one.
  // 70000 is above 65535, the largest 16-bit value, and must give 3306, not the 4464 left by
  // cutting it to 16 bits. The host still loses everything from the colon on.
  struct {
    const char* text;
    const char* host;
    quint16 port;
  } cases[] = {{"192.168.1.5", "192.168.1.5", 3306},
               {"127.0.0.1:3999", "127.0.0.1", 3999},
               {"h:notaport", "h", 3306},
               {"h:70000", "h", 3306}};
  for (auto& c : cases) {
    QString host;
    quint16 port;
    SplitHostPort(c.text, host, port, 3306);
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(CommandLine, OptionsCountWithOneOrTwoDashes) {
  // The first element is the program name and is skipped. HasOption takes the name without dashes;
  // a word with no dash, or with three, is not an option.
  QStringList args{"qinghe", "-admin", "--skip-upgrade", "full-screen", "---admin2"};
  EXPECT_TRUE(HasOption(args, "admin"));
  EXPECT_TRUE(HasOption(args, "skip-upgrade"));
  EXPECT_FALSE(HasOption(args, "full-screen"));
  EXPECT_FALSE(HasOption(args, "admin2"));
  EXPECT_FALSE(HasOption(QStringList{"-admin"}, "admin")) << "the program name is no option";
}

TEST(SiteSettings, ClientTimeouts) {
  const QString name = TestTempDir() + "/site-timeouts.ini";
  // Zero does not switch the timeout off: like "soon", which is no number, it falls back to the
  // default of 10. The first case has no [client] section and gets both defaults.
  struct {
    const char* Client;
    int Connect, Timeout;
  } cases[] = {{"", 300, 10},
               {"[client]\nconnect_timeout=20\ntimeout=4\n", 20, 4},
               {"[client]\ntimeout=0\n", 300, 10},
               {"[client]\ntimeout=soon\n", 300, 10}};
  for (auto& c : cases) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray("[directory]\nhost=h\n") + c.Client);
    f.close();
    TSiteSettings s = TSiteSettings::LoadFile(name);
    EXPECT_EQ(s.ConnectTimeout, c.Connect) << c.Client;
    EXPECT_EQ(s.Timeout, c.Timeout) << c.Client;
  }
}

// Each connection's TLS: the directory under [directory], the application
// server under [servers], the ERP under [erp]. A CA named by a relative path
// lies beside the site file.
TEST(SiteSettings, TlsOfEachConnection) {
  const QString dir = TestTempDir();
  // An absolute path on every system (a drive letter on Windows), away from
  // the site file.
  const QString elsewhere = QDir::cleanPath(dir + "/../qinghe-cas");
  struct TExpect {
    TTlsMode Mode;
    QString CaFile;
  };
  const struct {
    const char* Name;
    QByteArray Sections;
    TExpect Directory, Servers, Erp;
  } cases[] = {
      {"nothing_said", "", {TTlsMode::Preferred, ""}, {TTlsMode::Preferred, ""},
       {TTlsMode::Preferred, ""}},
      {"directory_required_with_absolute_ca",
       "[directory]\ntls=required\nca=" + elsewhere.toUtf8() + "/directory-ca.pem\n",
       {TTlsMode::Required, elsewhere + "/directory-ca.pem"}, {TTlsMode::Preferred, ""},
       {TTlsMode::Preferred, ""}},
      {"servers_off_any_case", "[servers]\ntls= OFF \n", {TTlsMode::Preferred, ""},
       {TTlsMode::Off, ""}, {TTlsMode::Preferred, ""}},
      {"erp_required_ca_beside_the_file", "[erp]\ntls=Required\nca=certs/erp-ca.pem\n",
       {TTlsMode::Preferred, ""}, {TTlsMode::Preferred, ""},
       {TTlsMode::Required, dir + "/certs/erp-ca.pem"}},
      {"preferred_said_with_a_ca",
       "[servers]\ntls=preferred\nca=" + elsewhere.toUtf8() + "/ca.pem\n",
       {TTlsMode::Preferred, ""}, {TTlsMode::Preferred, elsewhere + "/ca.pem"},
       {TTlsMode::Preferred, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A case that begins with [directory] opens that section a second time, after the one with the
    // host. Its keys must count all the same.
    const QString file = WriteSite(QString("site-tls-%1.ini").arg(c.Name),
                                   "[directory]\nhost=h\n" + c.Sections);
    const TSiteSettings s = TSiteSettings::LoadFile(file);
    ASSERT_TRUE(s.Found) << s.Problem.toStdString();
    const std::pair<const TTlsSetting&, const TExpect&> all[] = {
        {s.DirectoryTls, c.Directory}, {s.ServerTls, c.Servers}, {s.ErpTls, c.Erp}};
    for (const auto& [got, want] : all) {
      // Compared as int so that a failure prints the modes as plain numbers.
      EXPECT_EQ(int(got.Mode), int(want.Mode)) << got.Source.toStdString();
      EXPECT_EQ(got.CaFile, want.CaFile) << got.Source.toStdString();
    }
    // Source is set even for a connection the file says nothing about, as in the first case.
    EXPECT_EQ(s.DirectoryTls.Source, "[directory]");
    EXPECT_EQ(s.ServerTls.Source, "[servers]");
    EXPECT_EQ(s.ErpTls.Source, "[erp]");
  }
}

// A mistyped TLS mode must not quietly become a weaker one: the file is
// refused and says which value it did not understand.
TEST(SiteSettings, UnknownTlsModeRefusesTheFile) {
  const struct {
    const char* Name;
    QByteArray Sections;
    const char* Where;
  } cases[] = {
      {"yes", "[directory]\ntls=yes\n", "[directory]"},
      {"misspelt", "[servers]\ntls=requierd\n", "[servers]"},
      {"verify", "[erp]\ntls=verify\n", "[erp]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = WriteSite(QString("site-tls-bad-%1.ini").arg(c.Name),
                                   "[directory]\nhost=h\npassword=p\n" + c.Sections);
    // The host and password before the bad value are valid, yet they must not be kept: one unknown
    // mode refuses the whole file, not just its section.
    const TSiteSettings s = TSiteSettings::LoadFile(file);
    EXPECT_FALSE(s.Found);
    EXPECT_TRUE(s.DirectoryPassword.isEmpty()) << "nothing of a refused file is used";
    EXPECT_TRUE(s.Problem.contains(file) && s.Problem.contains(c.Where) &&
                s.Problem.contains("tls"))
        << s.Problem.toStdString();
  }
}

// The example every site starts from checks the directory's certificate:
// the directory lists every site's password, and it is on the internet.
TEST(SiteSettings, TheExampleRequiresTheDirectorysCertificate) {
  QFile example(QStringLiteral(QINGHE_SOURCE_DIR "/resources/site.ini.example"));
  ASSERT_TRUE(example.open(QIODevice::ReadOnly));
  // WriteSite creates no folders, so this one has to exist first. The CA file is not created by
  // this test: loading must form its path without needing the file.
  QDir(TestTempDir()).mkpath("example");
  const QString file = WriteSite("example/site.ini", example.readAll());
  const TSiteSettings s = TSiteSettings::LoadFile(file);
  ASSERT_TRUE(s.Found) << s.Problem.toStdString();
  EXPECT_EQ(int(s.DirectoryTls.Mode), int(TTlsMode::Required));
  EXPECT_EQ(s.DirectoryTls.CaFile, TestTempDir() + "/example/directory-ca.pem")
      << "the CA file lies beside the site file";
  EXPECT_EQ(int(s.ServerTls.Mode), int(TTlsMode::Preferred)) << "the servers without TLS";
  EXPECT_EQ(int(s.ErpTls.Mode), int(TTlsMode::Preferred));
}
