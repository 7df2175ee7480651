#pragma once

#include "db/connect_notice.h"

#include <QEvent>

#include <chrono>
#include <memory>
#include <vector>

class QObject;
class TfmDM;
class TSqlConnection;

// Opens the data module's connections in the background, in list order,
// and reports to the notify target with posted QEvents of the types
// WM_DB_CONNECTING, then WM_DB_CONNECTED or WM_DB_CONNECT_FAILED; each event
// has its TConnectNotice, which the data module hands out in posting order
// (TakeConnectNotice). Once the connections are open, and before
// WM_DB_CONNECTED, it runs the data module's ConnectedCallback (when set) on
// this thread with those same connections: the main thread uses none of
// them before that notice, so the desk needs no connections beyond its two.
// After CONNECTED it has the main thread run EnableKeepAlive and waits for
// it; from then on the connections are the main thread's.
//
// With a detection step, the thread first finds the application server
// (WM_DB_DETECTING, then WM_DB_DETECTED or WM_DB_DETECT_FAILED) within its
// own time limit, and gives AppDB the server it found. With retries, a
// connection that could not be made (the network, the server, a server
// whose connection limit is full: not a setting) is tried again after a
// growing pause of at most a minute, drawn at random so that desks refused
// together come back apart, until it succeeds or the program ends; the
// failure notice says when. While it waits, the thread holds no connection:
// those it had opened are closed again.
//
// Errors never leave the thread: they go to the run log and the notices. The
// data module's CancelConnecting ends its waits for the servers and its
// pauses at once, so a connect or a statement of the callback fails as soon
// as the program ends.
//
// A plain system thread that frees itself at its end; the data module only
// counts it, to wait for its end when the module is released.
class TConnectingThread {
 public:
  // Copies the list, then starts the thread. Main thread.
  static void Start(TfmDM& dm, std::vector<TSqlConnection*> connections, QObject* notifyTarget,
                    TConnectOptions options);
  ~TConnectingThread();

 private:
  TConnectingThread(TfmDM& dm, std::vector<TSqlConnection*> connections, QObject* notifyTarget,
                    TConnectOptions options);
  void Execute();
  // One attempt: detection when still needed, then the connections, the
  // callback and the hand-over. False when another attempt is to follow.
  bool Attempt(int attempt);
  void Notify(int type, TConnectNotice notice = {});
  // Waits the pause drawn for the next attempt; false when the program ends.
  bool PauseBeforeRetry(int attempt);
  // The pause after the failed attempt: its entry of the list, at most the
  // longest pause, shortened at random by up to the jitter's share.
  std::chrono::milliseconds DrawPause(int attempt);
  // Closes the connections opened so far (before a retry).
  void GiveBackConnections();
  QString AppDBAddress() const;

  TfmDM& FDM;
  const std::vector<TSqlConnection*> Connections;  // not owned
  QObject* FNotifyTarget;
  TConnectOptions FOptions;
  bool FDetected = false;
  std::chrono::milliseconds FNextPause{0};
};
