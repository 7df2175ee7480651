#pragma once

#include "db/data_module.h"
#include "tests/support/test_db.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

// The data module with both connections open on the test server, the
// production caches empty, and every statement the program sends recorded
// (from any thread).
class TProductionDbTest : public TDbTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Statements sent (Execute events) whose text starts with the given text.
  int Executed(const QString& statementStart) const;
  QStringList Statements() const;
  void ClearStatements();

  std::unique_ptr<TfmDM> Dm;
  TTestDbConnection App{QStringLiteral("vlk_work")};
  TTestDbConnection Erp{QStringLiteral("newcrm")};

 private:
  mutable std::mutex FMutex;
  QStringList FStatements;
};
