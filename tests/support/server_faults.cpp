/*
 * Acts out database outages with a real table lock and real loopback sockets. The watchdogs of
 * TTableLock and TSilentServer sleep on FCv until FStop is set or their time is up; the owner sets
 * FStop under FMutex, wakes and joins the thread, and only then cleans up. TStallingProxy runs one
 * accepting thread and one per connection, which poll FStop; FPassing guards FStalled and each
 * piece passed on, FMutex the list of threads.
 */
#include "tests/support/server_faults.h"

#include "tests/support/test_db.h"
#include "tests/support/test_socket.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

TTableLock::TTableLock(const QString& database, const QString& table, int watchdogSeconds)
    : FTable(table), FLocker(std::make_unique<TTestDbConnection>(database)) {
  // Taken before the watchdog starts, so the table is locked when the constructor returns and the
  // two threads do not use FLocker at once.
  FLocker->Exec(QStringLiteral("LOCK TABLES `%1` WRITE").arg(table));
  FWatchdog = std::thread([this, watchdogSeconds] {
    std::unique_lock lock(FMutex);
    if (FCv.wait_for(lock, std::chrono::seconds(watchdogSeconds), [this] { return FStop; })) return;
    FByWatchdog = true;
    try {
      FLocker->Exec(QStringLiteral("UNLOCK TABLES"));
    } catch (...) {
    }
  });
}

TTableLock::~TTableLock() { Release(); }

void TTableLock::Release() {
  // After the first call the thread has been joined, so the destructor's call does nothing more.
  // Joining also lets FByWatchdog be read below without the mutex.
  if (!FWatchdog.joinable()) return;
  {
    std::lock_guard lock(FMutex);
    FStop = true;
  }
  FCv.notify_all();
  FWatchdog.join();
  if (!FByWatchdog) FLocker->Exec(QStringLiteral("UNLOCK TABLES"));
}

bool TTableLock::ReleasedByWatchdog() const {
  std::lock_guard lock(FMutex);
  return FByWatchdog;
}

bool TTableLock::HasWaitingStatement(const QString& like) const {
  TTestDbConnection observer{QString()};
  // The observer's own query names the table too, but it is not in a lock state and so is not
  // counted.
  return observer.Count(QStringLiteral("select count(*) from information_schema.processlist "
                                       "where info like '%1' and state like '%lock%'")
                            .arg(like.isEmpty() ? "%" + FTable + "%" : like)) > 0;
}

TSilentServer::TSilentServer(int watchdogSeconds) {
  FSocket = BindLoopback(FPort, true);
  if (FSocket == kNoTestSocket) throw std::runtime_error("no silent loopback port");
  FWatchdog = std::thread([this, watchdogSeconds] {
    std::unique_lock lock(FMutex);
    if (FCv.wait_for(lock, std::chrono::seconds(watchdogSeconds), [this] { return FStop; })) return;
    FByWatchdog = true;
    CloseSocket();
  });
}

TSilentServer::~TSilentServer() {
  {
    std::lock_guard lock(FMutex);
    FStop = true;
  }
  FCv.notify_all();
  FWatchdog.join();
  std::lock_guard lock(FMutex);
  CloseSocket();
}

// Called with FMutex held. kNoTestSocket tells HasWaitingConnection that the port is gone.
void TSilentServer::CloseSocket() {
  CloseTestSocket(FSocket);
  FSocket = kNoTestSocket;
}

bool TSilentServer::DroppedByWatchdog() const {
  std::lock_guard lock(FMutex);
  return FByWatchdog;
}

bool TSilentServer::HasWaitingConnection() const {
  std::lock_guard lock(FMutex);
  if (FSocket == kNoTestSocket) return false;
  // A listening socket turns readable when a connection waits to be accepted, and nothing here
  // accepts it.
  return ReadableWithin(FSocket, 0);
}

TClosedPort::TClosedPort() {
  // Bound, never listening: connects are refused.
  FSocket = BindLoopback(FPort, false);
  if (FSocket == kNoTestSocket) throw std::runtime_error("no loopback port");
}

TClosedPort::~TClosedPort() { CloseTestSocket(FSocket); }

TStallingProxy::TStallingProxy(quint16 serverPort) : FServerPort(serverPort) {
  FListener = BindLoopback(FPort, true);
  if (FListener == kNoTestSocket) throw std::runtime_error("no loopback port for the proxy");
  FThreads.emplace_back([this] { Accept(); });
}

TStallingProxy::~TStallingProxy() {
  FStop.store(true);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(FMutex);
    // Accept locks FMutex to add a thread, so joining with it held could leave both waiting.
    threads.swap(FThreads);
  }
  for (std::thread& t : threads) t.join();
  CloseTestSocket(FListener);
}

void TStallingProxy::Stall() {
  std::lock_guard lock(FPassing);
  FStalled = true;
}

void TStallingProxy::Resume() {
  std::lock_guard lock(FPassing);
  FStalled = false;
}

void TStallingProxy::Accept() {
  while (!FStop.load()) {
    const TTestSocket client = AcceptWithin(FListener, 20);
    if (client == kNoTestSocket) continue;
    const TTestSocket server = ConnectLoopback(FServerPort);
    if (server == kNoTestSocket) {
      CloseTestSocket(client);
      continue;
    }
    std::lock_guard lock(FMutex);
    FThreads.emplace_back([this, client, server] { Pass(client, server); });
  }
}

void TStallingProxy::Pass(std::intptr_t client, std::intptr_t server) {
  char buffer[16384];
  auto forward = [&](TTestSocket from, TTestSocket to) {
    if (!ReadableWithin(from, 5)) return true;
    const int rate = FBytesPerSecond.load();
    int n = 0;
    {
      std::lock_guard lock(FPassing);
      // Asked again under the lock, since Stall may have come after the loop looked; what is
      // unread stays in the socket for Resume.
      if (FStalled) return true;
      // A throttled line passes a piece every few hundredths of a second.
      n = ReceiveSome(from, buffer, rate > 0 ? std::min<int>(sizeof buffer, rate / 50) : int(sizeof buffer));
      if (n <= 0 || SendAll(to, buffer, n) != n) return false;
    }
    // At 10000 bytes per second a piece is at most 200 bytes and its pause 20 ms. qint64 is
    // needed: 16384 * 1000000 overflows an int.
    if (rate > 0) std::this_thread::sleep_for(std::chrono::microseconds(qint64(n) * 1000000 / rate));
    return true;
  };
  while (!FStop.load()) {
    bool stalled;
    {
      std::lock_guard lock(FPassing);
      stalled = FStalled;
    }
    if (stalled) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (!forward(client, server) || !forward(server, client)) break;
  }
  CloseTestSocket(client);
  CloseTestSocket(server);
}
