#pragma once

#include "app/main_window.h"
#include "app/program.h"
#include "tests/support/test_db.h"
#include "tests/support/test_ui.h"

#include <QString>
#include <QStringList>

#include <memory>

// The real window against a test server, connected the way the program
// connects at start: its own start-up sequence (TProgram), detection through
// the directory, the background connect. Before each test the server holds a
// small factory: covering machines BF12 (288 spindles, card K1234), BF13
// (312, the double-covered card T2001), BF14 (256, no card), the rewinder
// DT1, the ERP code lists 原料类型 and 原料特性, and the directory entry of
// this computer; the site file is the server's own.
class TOnlineWindowTest : public TDbTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The program's own start-up sequence, its window not shown yet.
  void Create();
  // Shows the window, which detects and connects; waits for the result and
  // for the after-connect step.
  void ShowAndConnect(const QString& earlyMachine = QString());

  // Drops an ERP table for this test only; the schema is loaded again after.
  void DropErpTable(const QString& table);

  QStringList ListEntries() const { return W->LabelEntries().Positions; }
  QString RunLogText() const;

  TTestUi FUi;
  std::unique_ptr<TProgram> P;
  TfmMain* W = nullptr;
  bool FSchemaBroken = false;
};
