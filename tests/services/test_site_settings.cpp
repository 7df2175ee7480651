#include "services/command_line.h"
#include "services/site_settings.h"
#include "tests/support/test_paths.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(SiteSettings, ReadsEveryGroupWithDefaults) {
  QString name = TestTempDir() + "/site-test.ini";
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[directory]\nhost=dir.example\npassword=s3cret\n"
          "[servers]\nknown1_listed=203.0.113.9\nknown1_local=192.168.1.5\n"
          "known2_listed=vlk.example.net\nknown2_local=192.168.2.5:3307\npassword=p\n"
          "[update]\npublic_key=abcd\n");
  f.close();
  TSiteSettings s = TSiteSettings::LoadFile(name);
  EXPECT_TRUE(s.Found);
  EXPECT_EQ(s.DirectoryHost, "dir.example");
  EXPECT_EQ(s.DirectoryPort, 33066);
  EXPECT_EQ(s.DirectoryUser, "vlkadm");
  EXPECT_EQ(s.DirectoryPassword, "s3cret");
  EXPECT_EQ(s.Known2Local, "192.168.2.5:3307");
  EXPECT_EQ(s.ServerPassword, "p");
  EXPECT_EQ(s.ConnectTimeout, 300);
  EXPECT_EQ(s.UpdatePublicKey, "abcd");
  EXPECT_FALSE(TSiteSettings::LoadFile(TestTempDir() + "/missing.ini").Found);
}

TEST(SiteSettings, HostAndPortSplit) {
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
  QStringList args{"qinghe", "-admin", "--skip-upgrade", "full-screen", "---admin2"};
  EXPECT_TRUE(HasOption(args, "admin"));
  EXPECT_TRUE(HasOption(args, "skip-upgrade"));
  EXPECT_FALSE(HasOption(args, "full-screen"));
  EXPECT_FALSE(HasOption(args, "admin2"));
  EXPECT_FALSE(HasOption(QStringList{"-admin"}, "admin")) << "the program name is no option";
}

TEST(SiteSettings, ClientTimeouts) {
  const QString name = TestTempDir() + "/site-timeouts.ini";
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
