#pragma once

#include <QString>

class TSqlConnection;

// A transaction of one connection. It starts only when StartTransaction is
// called (a statement never starts it), and its end action is commit: ending
// it while active without an explicit Commit or Rollback (EndTransaction, the
// destructor, closing the connection) commits. Commit and Rollback of an
// inactive transaction do nothing.
//
// A transaction belongs to the thread that uses its connection.
class TSqlTransaction {
 public:
  explicit TSqlTransaction(TSqlConnection* connection = nullptr);
  // Ends the transaction like EndTransaction; an error is written to the run
  // log, since a destructor cannot report it.
  ~TSqlTransaction();
  TSqlTransaction(const TSqlTransaction&) = delete;
  TSqlTransaction& operator=(const TSqlTransaction&) = delete;

  QString Name;

  TSqlConnection* Connection() const { return FConnection; }
  // Only while inactive.
  void SetConnection(TSqlConnection* connection);

  bool Active() const { return FActive; }
  // Opens the connection when it is closed, then sends START TRANSACTION;
  // when that finds the connection lost, opens it again and sends it once
  // more. Fails when already active.
  void StartTransaction();
  void Commit();
  void Rollback();
  // The end action: commit when active.
  void EndTransaction() { Commit(); }

 private:
  friend class TSqlConnection;
  void ConnectionClosed() { FActive = false; }
  void ConnectionGone();

  TSqlConnection* FConnection = nullptr;
  bool FActive = false;
};
