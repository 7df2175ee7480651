#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
  // A statement of another session waits for the lock: one whose text is
  // like `like` (SQL LIKE), by default any that names the table.
  bool HasWaitingStatement(const QString& like = QString()) const;

 private:
  QString FTable;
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

  std::intptr_t FSocket = -1;
  quint16 FPort = 0;
  mutable std::mutex FMutex;
  std::condition_variable FCv;
  bool FStop = false, FByWatchdog = false;
  std::thread FWatchdog;
};

// A loopback port with nothing listening: connecting is refused at once.
class TClosedPort {
 public:
  TClosedPort();
  ~TClosedPort();
  TClosedPort(const TClosedPort&) = delete;
  TClosedPort& operator=(const TClosedPort&) = delete;
  quint16 Port() const { return FPort; }

 private:
  std::intptr_t FSocket = -1;
  quint16 FPort = 0;
};

// A proxy on a loopback port in front of a server. It passes every byte
// both ways until Stall: from then on the connections stay open and nothing
// more gets through, so to its clients the server has stopped answering
// (as a paused process or a dead route looks), on any system. Resume passes
// bytes again. Throttle passes them at a slow line's pace, in small pieces
// with short gaps, as a desk far from its server gets them.
class TStallingProxy {
 public:
  explicit TStallingProxy(quint16 serverPort);
  ~TStallingProxy();
  TStallingProxy(const TStallingProxy&) = delete;
  TStallingProxy& operator=(const TStallingProxy&) = delete;

  quint16 Port() const { return FPort; }
  // Once Stall has returned, not one more byte gets through.
  void Stall();
  void Resume();
  // Bytes per second from now on; 0: as fast as they come.
  void Throttle(int bytesPerSecond) { FBytesPerSecond.store(bytesPerSecond); }

 private:
  void Accept();
  void Pass(std::intptr_t client, std::intptr_t server);

  quint16 FServerPort;
  quint16 FPort = 0;
  std::intptr_t FListener = -1;
  // Held by a connection's thread while it passes bytes on, and by Stall.
  std::mutex FPassing;
  bool FStalled = false;
  std::atomic<bool> FStop{false};
  std::atomic<int> FBytesPerSecond{0};
  std::mutex FMutex;
  std::vector<std::thread> FThreads;  // the acceptor, then one per connection
};
