#pragma once

#include "db/sql_connection.h"
#include "db/sql_transaction.h"

class TfmDM;

// Connections of one worker thread's own: copies of the data module's AppDB
// and ErpDB with their own default transactions, so that the worker never
// touches a client handle the user-interface thread uses.
//
// Create it where the shared connections are still the worker's alone (the
// copy reads their settings); Install makes them the current connections of
// the calling thread for the data module's NewAppQuery/NewErpQuery. The
// destructor uninstalls them and closes both (active default transactions
// commit). One thread only, the one that installs it.
class TThreadConnections {
 public:
  explicit TThreadConnections(TfmDM& dm);
  ~TThreadConnections();
  TThreadConnections(const TThreadConnections&) = delete;
  TThreadConnections& operator=(const TThreadConnections&) = delete;

  // Opens the AppDB copy, then the ErpDB copy (with the settings already
  // loaded: its before-connect handler does not run again), and installs them.
  void OpenAndInstall();

  TfmDM& DataModule() const { return FDM; }

  TSqlTransaction AppDBTran;
  TSqlConnection AppDB;
  TSqlConnection ErpDB;
  TSqlTransaction ErpDBTran;

  // The calling thread's installed connections for dm, or nullptr.
  static TThreadConnections* Current(const TfmDM& dm);

 private:
  TfmDM& FDM;
  bool FInstalled = false;
};
