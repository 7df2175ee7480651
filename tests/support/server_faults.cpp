#include "tests/support/server_faults.h"

#include "tests/support/test_db.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

TTableLock::TTableLock(const QString& database, const QString& table, int watchdogSeconds)
    : FLocker(std::make_unique<TTestDbConnection>(database)) {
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

TSilentServer::TSilentServer(int watchdogSeconds) {
  FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(FSocket, 16) != 0 ||
      ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no silent loopback port");
  FPort = ntohs(a.sin_port);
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

void TSilentServer::CloseSocket() {
  if (FSocket >= 0) ::close(FSocket);
  FSocket = -1;
}

bool TSilentServer::DroppedByWatchdog() const {
  std::lock_guard lock(FMutex);
  return FByWatchdog;
}

bool TSilentServer::HasWaitingConnection() const {
  std::lock_guard lock(FMutex);
  if (FSocket < 0) return false;
  pollfd p{FSocket, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}
