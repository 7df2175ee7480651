#pragma once

#include "db/database_error.h"

#include <QString>

#include <memory>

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
  // The connection failed while the transaction was active: its work is
  // gone, and a Commit says so instead of doing nothing.
  bool Lost() const { return FLost; }
  // Opens the connection when it is closed, then sends START TRANSACTION;
  // when that finds the connection lost, opens it again and sends it once
  // more. Fails when already active.
  void StartTransaction();
  // Starts the transaction as StartTransaction does (the connection opens
  // when it is closed), but START TRANSACTION goes to the server in the same
  // round trip as the first statement sent in it (TSqlQuery,
  // TSqlConnection::ExecuteDirect). The server takes no snapshot and no
  // lock before that statement anyway; a link of 100 ms saves 100 ms.
  // Ended before any statement, the transaction sends nothing at all.
  void StartWithFirstStatement();
  // START TRANSACTION still waits for the first statement.
  bool StartPending() const { return FActive && FStartPending; }
  // Commit after the connection failed in the middle of the transaction
  // raises that failure: the caller must not take its work as stored.
  void Commit();
  // Rollback after such a failure does nothing: the server has dropped the
  // work already.
  void Rollback();
  // The end action: commit when active.
  void EndTransaction() { Commit(); }

 private:
  friend class TSqlConnection;
  friend class TSqlQuery;
  void ConnectionClosed() {
    FActive = false;
    FStartPending = false;
  }
  // The pending START TRANSACTION went out, and the server took it.
  void StartSent() { FStartPending = false; }
  // A COMMIT sent with the transaction's statement went through.
  void CommitSent() { FActive = false; }
  // The connection failed; error is what the caller of a later Commit reads.
  void ConnectionLost(const EDatabaseError& error);
  void ConnectionGone();

  TSqlConnection* FConnection = nullptr;
  bool FActive = false;
  bool FStartPending = false;
  bool FLost = false;
  std::unique_ptr<EDatabaseError> FLostError;
};
