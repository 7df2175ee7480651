#include "db/connect_race.h"

#include "db/client_call.h"
#include "db/client_tls.h"
#include "db/client_wait.h"
#include "services/platform/socket_wait.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <optional>
#include <vector>

QStringList InterleavedAddresses(const QStringList& addresses) {
  if (addresses.isEmpty()) return {};
  const auto isIpv6 = [](const QString& address) { return address.contains(':'); };
  const bool firstIpv6 = isIpv6(addresses.first());
  QStringList first, second;
  for (const QString& a : addresses) (isIpv6(a) == firstIpv6 ? first : second).append(a);
  QStringList order;
  for (qsizetype i = 0; i < std::max(first.size(), second.size()); ++i) {
    if (i < first.size()) order.append(first[i]);
    if (i < second.size()) order.append(second[i]);
  }
  return order;
}

namespace {

using TSteady = std::chrono::steady_clock;
using TEnd = TClientWait::TEnd;

// Failures of a connect that never reached its server: refused, timed out,
// or (CR_IPSOCK_ERROR) an address of a kind this computer has no network
// for, such as IPv6.
bool Unreached(unsigned code) {
  return code == CR_CONN_HOST_ERROR || code == CR_CONNECTION_ERROR || code == CR_IPSOCK_ERROR;
}

struct TAttempt {
  MYSQL* Handle = nullptr;  // null once closed
  QByteArray Address;
  // What its connect waits for; 0 once the connect is over.
  int Status = 0;
  MYSQL* Ret = nullptr;
  // The client's own limit of the present wait.
  TSteady::time_point Limit = TSteady::time_point::max();
  // How the wait of a failed attempt ended.
  TEnd End = TEnd::None;
  bool Running() const { return Handle && Status != 0; }
};

class TRace {
 public:
  TRace(const std::function<MYSQL*()>& newHandle, const TTlsSetting& tls,
        const TConnectLogin& login)
      : FNewHandle(newHandle), FTls(tls), FLogin(login) {}
  ~TRace() {
    FHandshake.reset();
    for (size_t i = 0; i < FAttempts.size(); ++i) Close(i);
  }
  TRace(const TRace&) = delete;
  TRace& operator=(const TRace&) = delete;

  TRaceOutcome Run(const QStringList& addresses);

 private:
  void Begin(const QString& address);
  // After a step of attempt i: true when it has reached its server; a
  // failed one is counted (Failed).
  bool Settle(size_t i);
  // Ends a running attempt as failed, with its wait ended by `why`.
  void End(size_t i, TEnd why);
  void Failed(size_t i);
  void Close(size_t i);
  // Ends and closes every attempt but i.
  void DropAllBut(size_t i);
  TRaceOutcome GoOn(size_t i);
  TRaceOutcome Outcome(size_t i, bool connected);
  size_t RunningCount() const {
    return size_t(std::count_if(FAttempts.begin(), FAttempts.end(),
                                [](const TAttempt& a) { return a.Running(); }));
  }

  const std::function<MYSQL*()>& FNewHandle;
  const TTlsSetting& FTls;
  const TConnectLogin& FLogin;
  std::vector<TAttempt> FAttempts;
  // The TLS handshake's hook follows one connect of a thread at a time:
  // the attempt taking a step, then the one that goes on.
  std::optional<TTlsHandshake> FHandshake;
  TSteady::time_point FNextBegin = TSteady::time_point::min();
  // The failed attempt whose error is reported when none connects; the
  // other failed ones are closed at once.
  std::optional<size_t> FReported;
  // An attempt failed otherwise than as not reached.
  bool FFatal = false;
};

TRaceOutcome TRace::Run(const QStringList& addresses) {
  const QStringList order = InterleavedAddresses(addresses);
  if (order.isEmpty()) return {};
  FAttempts.reserve(size_t(order.size()));
  while (!FFatal) {
    const TSteady::time_point now = TSteady::now();
    for (size_t i = 0; i < FAttempts.size(); ++i)
      if (FAttempts[i].Running() && FAttempts[i].Limit <= now) End(i, TEnd::TimedOut);
    if (FFatal) break;
    const size_t running = RunningCount();
    const bool more = FAttempts.size() < size_t(order.size());
    if (more && running < kMaxSocketsPerWait && (running == 0 || now >= FNextBegin)) {
      Begin(order[qsizetype(FAttempts.size())]);
      if (Settle(FAttempts.size() - 1)) return GoOn(FAttempts.size() - 1);
      continue;
    }
    if (running == 0) break;

    std::vector<TSocketWaitEntry> sockets;
    std::vector<size_t> attemptOf;
    TSteady::time_point end =
        more && running < kMaxSocketsPerWait ? FNextBegin : TSteady::time_point::max();
    for (size_t i = 0; i < FAttempts.size(); ++i) {
      const TAttempt& a = FAttempts[i];
      if (!a.Running()) continue;
      TSocketWaitEntry s;
      s.Socket = std::intptr_t(mysql_get_socket(a.Handle));
      s.Events = unsigned(a.Status) & (kSocketRead | kSocketWrite | kSocketExcept);
      sockets.push_back(s);
      attemptOf.push_back(i);
      end = std::min(end, a.Limit);
    }
    if (TClientWait::WaitForAny(sockets, end) < 0) {
      // This thread's deadline or cancel ends every attempt, and the race.
      const TEnd why = TClientWait::LastEnd();
      for (size_t i = 0; i < FAttempts.size(); ++i)
        if (FAttempts[i].Running()) End(i, why);
      break;
    }
    for (size_t k = 0; k < sockets.size() && !FFatal; ++k) {
      if (!sockets[k].Found) continue;
      const size_t i = attemptOf[k];
      TAttempt& a = FAttempts[i];
      const unsigned found = sockets[k].Found;
      FHandshake.emplace(a.Handle, FTls);
      a.Status = ClientConnectStep(&a.Ret, a.Handle,
                                   int(found & unsigned(a.Status)) | int(found & kSocketExcept));
      if (Settle(i)) return GoOn(i);
    }
  }
  // None connected.
  const size_t reported = FReported.value_or(FAttempts.size() - 1);
  DropAllBut(reported);
  TClientWait::NoteEnd(FAttempts[reported].End);
  return Outcome(reported, false);
}

void TRace::Begin(const QString& address) {
  FAttempts.emplace_back();
  TAttempt& a = FAttempts.back();
  a.Address = address.toUtf8();
  a.Handle = FNewHandle();
  FHandshake.emplace(a.Handle, FTls);
  a.Status = ClientConnectStart(&a.Ret, a.Handle, a.Address.constData(), FLogin.User,
                                FLogin.Password, FLogin.Database, FLogin.Port);
  FNextBegin = TSteady::now() + kAttemptDelay;
}

bool TRace::Settle(size_t i) {
  TAttempt& a = FAttempts[i];
  // Once the connect waits to read (the server's greeting), or is done,
  // its TCP handshake is over.
  if (a.Status == 0 ? a.Ret != nullptr : (a.Status & MYSQL_WAIT_READ) != 0) return true;
  FHandshake.reset();
  if (a.Status == 0) {
    Failed(i);
  } else {
    a.Limit = (a.Status & MYSQL_WAIT_TIMEOUT)
                  ? TSteady::now() + std::chrono::milliseconds(mysql_get_timeout_value_ms(a.Handle))
                  : TSteady::time_point::max();
  }
  return false;
}

void TRace::End(size_t i, TEnd why) {
  TAttempt& a = FAttempts[i];
  // A connect told that its wait timed out fails at once, without a wait.
  while (a.Status != 0) a.Status = ClientConnectStep(&a.Ret, a.Handle, MYSQL_WAIT_TIMEOUT);
  a.End = why;
  Failed(i);
}

void TRace::Failed(size_t i) {
  if (FFatal) {
    Close(i);
    return;
  }
  if (!Unreached(mysql_errno(FAttempts[i].Handle))) {
    // As after such a failure at one address: no other one is tried.
    FFatal = true;
    if (FReported) Close(*FReported);
    FReported = i;
    return;
  }
  // The next address need not wait its turn.
  FNextBegin = TSteady::time_point::min();
  if (FReported && *FReported > i) {
    Close(i);
    return;
  }
  if (FReported) Close(*FReported);
  FReported = i;
}

void TRace::Close(size_t i) {
  TAttempt& a = FAttempts[i];
  if (!a.Handle) return;
  ClientClose(a.Handle);
  a.Handle = nullptr;
}

void TRace::DropAllBut(size_t i) {
  for (size_t k = 0; k < FAttempts.size(); ++k) {
    if (k == i) continue;
    TAttempt& a = FAttempts[k];
    while (a.Running()) a.Status = ClientConnectStep(&a.Ret, a.Handle, MYSQL_WAIT_TIMEOUT);
    Close(k);
  }
}

TRaceOutcome TRace::GoOn(size_t i) {
  // The others end before its TLS handshake and login, so that nothing
  // else waits on this thread any more.
  DropAllBut(i);
  FReported.reset();
  TAttempt& a = FAttempts[i];
  TClientWait::Reset();
  const bool connected =
      (a.Status == 0 ? a.Ret : ClientConnectFinish(a.Handle, a.Status)) != nullptr;
  FHandshake.reset();
  return Outcome(i, connected);
}

TRaceOutcome TRace::Outcome(size_t i, bool connected) {
  TRaceOutcome outcome;
  outcome.Handle = FAttempts[i].Handle;
  outcome.Connected = connected;
  outcome.Attempts = int(FAttempts.size());
  FAttempts[i].Handle = nullptr;
  return outcome;
}

}  // namespace

TRaceOutcome ConnectToFirstAnswering(const QStringList& addresses,
                                     const std::function<MYSQL*()>& newHandle,
                                     const TTlsSetting& tls, const TConnectLogin& login) {
  TRace race(newHandle, tls, login);
  return race.Run(addresses);
}
