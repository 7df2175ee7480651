/*
 * Gives each database test empty caches and a fresh data module, and records the SQL it executes
 * by cutting the statement out of the debug log text. The mutex guards the list because worker
 * threads log too.
 */
#include "tests/production/production_db_fixture.h"

#include "production/production_caches.h"

void TProductionDbTest::SetUp() {
  TDbTest::SetUp();
  ResetProductionCachesForTest();
  Dm = std::make_unique<TfmDM>();
  fmDM = Dm.get();
  Dm->DebugLogSink = [this](const QString& text) {
    // "DATABASE > <db>: [Execute] <statement>"
    const QString marker = QStringLiteral(": [Execute] ");
    qsizetype p = text.indexOf(marker);
    if (p < 0) return;
    std::lock_guard lock(FMutex);
    FStatements << text.mid(p + marker.size());
  };
  PointAtTestServer(Dm->AppDB);
  WriteErpSettings();
  Dm->AppDB.Open();
  Dm->ErpDB.Open();
  // Drops whatever opening the connections recorded, so a test counts only its own statements.
  ClearStatements();
}

void TProductionDbTest::TearDown() {
  // The caches go first, while the data module still exists.
  ResetProductionCachesForTest();
  Dm.reset();
  fmDM = nullptr;
}

int TProductionDbTest::Executed(const QString& statementStart) const {
  std::lock_guard lock(FMutex);
  int n = 0;
  for (const QString& s : FStatements)
    if (s.startsWith(statementStart)) ++n;
  return n;
}

QStringList TProductionDbTest::Statements() const {
  std::lock_guard lock(FMutex);
  return FStatements;
}

void TProductionDbTest::ClearStatements() {
  std::lock_guard lock(FMutex);
  FStatements.clear();
}
