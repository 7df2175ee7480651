#pragma once

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class TTestDbConnection;

// Faults of a database server for the outage tests, each with a watchdog: a
// test that waits for the fault to end would otherwise wait for ever, so the
// watchdog ends it after a while and says so. A test asserts that the program
// got there first, which needs no clock.

// A table of the test server locked for writing by a connection of its own,
// as another program would hold it. Every other session's statement on it
// waits until Release, or until the watchdog releases it.
class TTableLock {
 public:
  TTableLock(const QString& database, const QString& table, int watchdogSeconds = 20);
  ~TTableLock();
  TTableLock(const TTableLock&) = delete;
  TTableLock& operator=(const TTableLock&) = delete;

  void Release();
  bool ReleasedByWatchdog() const;

 private:
  std::unique_ptr<TTestDbConnection> FLocker;
  mutable std::mutex FMutex;
  std::condition_variable FCv;
  bool FStop = false, FByWatchdog = false;
  std::thread FWatchdog;
};

// A loopback port that takes connections and never says a word, like a
// server that hangs: the client waits for the greeting. The watchdog stops
// listening after a while, which resets the waiting connections.
class TSilentServer {
 public:
  explicit TSilentServer(int watchdogSeconds = 20);
  ~TSilentServer();
  TSilentServer(const TSilentServer&) = delete;
  TSilentServer& operator=(const TSilentServer&) = delete;

  quint16 Port() const { return FPort; }
  bool DroppedByWatchdog() const;
  // A client has connected and waits for the greeting.
  bool HasWaitingConnection() const;

 private:
  void CloseSocket();

  int FSocket = -1;
  quint16 FPort = 0;
  mutable std::mutex FMutex;
  std::condition_variable FCv;
  bool FStop = false, FByWatchdog = false;
  std::thread FWatchdog;
};
