#pragma once

#include <QString>

class TSqlConnection;
class TSqlTransaction;

// A lock of the server's own by name (GET_LOCK, which MySQL and MariaDB both
// have), for a check and an insert that many desks may run at the same
// moment on tables without a unique key to refuse a second row: each
// desk's check sees what the one before it inserted. The name is the
// connection's database and the given word ("qinghe.vlk_work.machines"), so
// two installations on one server do not wait for each other.
//
// The lock belongs to the connection, not to a transaction: it outlives a
// COMMIT and is gone with the connection. So Acquire takes it as the first
// statement of the caller's transaction, and the work then goes in that
// transaction too (a connection that failed ends it: the work cannot go on
// quietly on a new connection that holds no lock); Release after the commit
// finds out whether the lock was held all along. One thread, the
// connection's.
class TNamedLock {
 public:
  TNamedLock() = default;
  // Gives the lock back when still held (errors go to the run log).
  ~TNamedLock();
  TNamedLock(const TNamedLock&) = delete;
  TNamedLock& operator=(const TNamedLock&) = delete;

  // Waits for the lock, at most a little less than the connection's read
  // timeout (10 s at most). transaction is the caller's, on database; it is
  // started when it is not active yet. Raises EDatabaseError when the wait
  // runs out (another desk holds it that long) and when the statement fails.
  void Acquire(TSqlConnection& database, TSqlTransaction& transaction, const QString& what);
  // Gives the lock back (after the transaction's commit). Raises
  // EDatabaseError when this connection no longer held it: it failed and
  // was opened again since Acquire, so what was done may not have been
  // done under the lock.
  void Release();
  bool Held() const { return FDatabase != nullptr; }
  // The name's expression as the statements send it.
  static QString NameSql(const QString& what);

 private:
  TSqlConnection* FDatabase = nullptr;
  QString FWhat;
};
