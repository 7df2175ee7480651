// What the desktop calls things, from the platform seam: the printer set-up
// note names the real place on each system, Windows' own on Windows, the
// desktop's printer settings on Linux, or the page of the CUPS server the
// program prints through when one is named for it (which the desktop's
// settings do not reach).
#include "services/platform/desktop_texts.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Sets an environment variable for a scope, as it was afterwards.
class TEnvironment {
 public:
  TEnvironment(const char* name, const QByteArray& value)
      : FName(name), FHad(qEnvironmentVariableIsSet(name)), FWas(qgetenv(name)) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  ~TEnvironment() {
    if (FHad)
      qputenv(FName, FWas);
    else
      qunsetenv(FName);
  }

 private:
  const char* FName;
  bool FHad;
  QByteArray FWas;
};
}  // namespace

TEST(DesktopTexts, PrinterNoteFitsTheSystem) {
  const bool windows = QSysInfo::productType() == QLatin1String("windows");
  // This computer's own server, whatever the environment names.
  TEnvironment server("CUPS_SERVER", "/run/cups/cups.sock");
  const QString note = LastingPrinterSettingsNote();
  EXPECT_TRUE(note.startsWith(QStringLiteral("如果要设置一直有效，需要在"))) << note.toStdString();
  EXPECT_EQ(note.contains(QStringLiteral("Windows")), windows) << note.toStdString();
  EXPECT_EQ(note.contains(QStringLiteral("系统设置的“打印机”")), !windows) << note.toStdString();
}

// A desk printing through a server of its own (the demo's private CUPS on a
// loopback port, a print server) keeps its settings there: the note names
// that server's page, not this computer's, where the queue is not.
TEST(DesktopTexts, PrinterNoteNamesTheCupsServerPrintedThrough) {
  if (QSysInfo::productType() == QLatin1String("windows")) GTEST_SKIP() << "CUPS is Linux's";
  const char* const local = nullptr;  // this computer's own: the system settings
  const struct {
    const char* Server;
    const char* Page;
  } cases[] = {
      {"127.0.0.1:20345", "http://127.0.0.1:20345/printers/"},
      {"printsrv", "http://printsrv:631/printers/"},
      {"printsrv:8631/version=1.1", "http://printsrv:8631/printers/"},
      {"[::1]:20345", "http://[::1]:20345/printers/"},
      {"::1", "http://[::1]:631/printers/"},
      {"/run/cups/cups.sock", local},
      {"localhost", local},
  };
  for (const auto& c : cases) {
    TEnvironment server("CUPS_SERVER", c.Server);
    const QString note = LastingPrinterSettingsNote();
    // The desktop's settings reach this computer's server only.
    if (c.Page == local)
      EXPECT_EQ(note, QStringLiteral("如果要设置一直有效，需要在系统设置的“打印机”中设置打印机。")) << c.Server;
    else
      EXPECT_EQ(note, QStringLiteral("如果要设置一直有效，需要在本程序所用的 CUPS 页面 %1 中设置打印机。")
                          .arg(QLatin1String(c.Page)))
          << c.Server;
  }

  // Without CUPS_SERVER, the user's client.conf names it, as for the CUPS
  // library.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral(".cups")));
  QFile conf(home.path() + QStringLiteral("/.cups/client.conf"));
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
  conf.write("# the site's print server\n#ServerName old\nEncryption IfRequested\nServerName\n"
             "servername\tprintsrv:8631\n");
  conf.close();
  TEnvironment noServer("CUPS_SERVER", QByteArray());
  TEnvironment userHome("HOME", home.path().toUtf8());
  const QString note = LastingPrinterSettingsNote();
  EXPECT_TRUE(note.contains(QStringLiteral("http://printsrv:8631/printers/"))) << note.toStdString();
}

TEST(DesktopTexts, TranslationFoldersAreNamed) {
  const QStringList folders = QtTranslationFolders();
  ASSERT_FALSE(folders.isEmpty());
  for (const QString& f : folders) EXPECT_FALSE(f.isEmpty());
}
