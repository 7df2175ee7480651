#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <vector>

struct TConnParams;

// What the connecting thread tells the main window with each notification
// (data_module.h gives the event types). The event carries only its type;
// the notice travels beside it under the data module's lock, in posting
// order.
struct TConnectNotice {
  int Type = 0;
  // The application server as "host:port" (connecting and after).
  QString Address;
  // What failed, in the error's own words (failures only).
  QString Reason;
  // The server that failed or refused, "host:port" (connect failures): the
  // ERP server when that is the one, not the application server.
  QString FailedAddress;
  // It refused because its connection limit is full (server_errors.h).
  bool ServerFull = false;
  // Above 0: the thread tries again after this many seconds (the pause it
  // drew, rounded up).
  int RetrySeconds = 0;
  // The first attempt of the thread (later ones happen quietly).
  bool FirstAttempt = true;
};

// How the connecting thread starts.
struct TConnectOptions {
  // Finds the application server before the connections open, on the
  // connecting thread; raises an error when it cannot. None: AppDB keeps
  // the settings it has.
  std::function<TConnParams()> Detect;
  // The longest the detection may take.
  std::chrono::milliseconds DetectTimeout{15000};
  // A connection that could not be made is tried again, after these pauses
  // (the last one repeats).
  bool Retry = false;
  std::vector<std::chrono::milliseconds> RetryPauses{
      std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(20),
      std::chrono::seconds(40), std::chrono::seconds(60)};
  // Each pause is drawn at random between this share of it and the whole of
  // it, so that desks refused together (a full server, a restart) do not
  // all come back in the same second; 0 waits the pauses exactly.
  double RetryJitter = 0.5;
  // No pause is longer, however the list reads.
  std::chrono::milliseconds LongestRetryPause{std::chrono::seconds(60)};
};
