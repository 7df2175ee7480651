#pragma once

#include "tests/support/test_db.h"

#include <QString>

// The test server loaded with the demo factory of ./run (db/schema/ and
// resources/demo/sample.sql): machines of 256, 288 and 312 spindles, cards
// with S-only, Z-only, both-sides and double-covered products, the ERP code
// lists, global_cfg and the directory entry for this computer.
class TDemoFactoryTest : public TDbTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The text of a file, or empty.
QString ReadText(const QString& file);

// The test server's site file with the site's update key, written to file;
// returns file.
QString WriteSiteFileWithKey(const QString& file, const QByteArray& publicKey);
