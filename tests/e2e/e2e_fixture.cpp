/*
 * Gives each factory test empty production caches, the test site settings and freshly loaded demo
 * data, and clears the caches again afterwards.
 */
#include "tests/e2e/e2e_fixture.h"

#include "production/production_caches.h"

#include "tests/support/test_paths.h"

#include <QFile>
#include <QRegularExpression>

// An unopenable file gives the same empty string as an empty one, so callers see no error.
QString ReadText(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString WriteSiteFileWithKey(const QString& file, const QByteArray& publicKey) {
  QString site = ReadText(TestServer().SiteFile);
  // The match stops at the line end; text without public_key= stays unchanged.
  site.replace(QRegularExpression("public_key=[^\n]*"),
               "public_key=" + QString::fromLatin1(publicKey.toHex()));
  WriteFileBytes(file, site.toUtf8());
  return file;
}

void TDemoFactoryTest::SetUp() {
  TDbTest::SetUp();
  ResetProductionCachesForTest();
  UseTestSiteSettings();
  const TTestServer& server = TestServer();
  TTestDbConnection db("vlk_work");
  // User variables last per session, so they precede the script on one connection.
  db.Exec(QString("SET @port = %1, @erp_user = 'vlkadm', @erp_password = %2;")
              .arg(server.Port)
              .arg(db.Quote(server.VlkadmPassword)) +
          ReadText(QStringLiteral(QINGHE_SOURCE_DIR "/resources/demo/sample.sql")));
}

void TDemoFactoryTest::TearDown() {
  ResetProductionCachesForTest();
  TDbTest::TearDown();
}
