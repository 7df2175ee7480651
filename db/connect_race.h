#pragma once

#include "services/tls_setting.h"

#include <QStringList>

#include <chrono>
#include <functional>

struct st_mysql;

// A host's addresses in the order to try them: the two families (IPv6,
// IPv4) take turns, beginning with the family of the first address (the
// resolver's own first choice), and each family keeps the resolver's order.
QStringList InterleavedAddresses(const QStringList& addresses);

// How long an attempt has to itself before the next address's begins.
constexpr std::chrono::milliseconds kAttemptDelay{250};

// What a connect sends once it has reached a server.
struct TConnectLogin {
  const char* User = "";
  const char* Password = "";
  const char* Database = nullptr;
  unsigned Port = 0;
};

struct TRaceOutcome {
  // The caller's to close: the connected handle, or the failed connect whose
  // error is to be reported (then TClientWait::LastEnd says how its wait
  // ended, as after a ClientConnect that failed).
  st_mysql* Handle = nullptr;
  bool Connected = false;
  // Connects begun (none, and no handle, without an address).
  int Attempts = 0;
};

// Connects to one of a host's addresses (numeric, in the resolver's order)
// without waiting for those that do not answer: an address whose packets
// are lost would otherwise hold the connect for the whole connect timeout
// before the next one is tried. The connects begin in InterleavedAddresses'
// order, each kAttemptDelay after the one before, or at once when one that
// is running fails as not reached (refused, timed out, no network for its
// family). The first to finish its TCP handshake is the connection: the
// others are ended and closed, and it alone goes on (TLS, login) as
// ClientConnect goes on, its TLS handshake followed by a TTlsHandshake of
// `tls`. All of it runs in this thread's waits (client_wait.h): its
// deadline and cancel flag end the whole race, its pump runs meanwhile.
//
// newHandle makes the handle of each attempt, ready for its connect (see
// TSqlConnection::NewHandle); what it throws ends the race and is thrown on.
// When no attempt connects, the error to report is that of the connection
// that reached its server and failed after (TLS, login), or of an attempt
// that failed otherwise than as not reached (which ends the race at once,
// as such a failure ends the trying of further addresses); else the last
// begun attempt's.
TRaceOutcome ConnectToFirstAnswering(const QStringList& addresses,
                                     const std::function<st_mysql*()>& newHandle,
                                     const TTlsSetting& tls, const TConnectLogin& login);
