#pragma once

#include "db/connect_notice.h"

#include <QEvent>

#include <memory>
#include <vector>

class QObject;
class TfmDM;
class TSqlConnection;

// Opens the data module's connections in the background, in list order,
// and reports to the notify target with posted QEvents of the types
// WM_DB_CONNECTING, then WM_DB_CONNECTED or WM_DB_CONNECT_FAILED; each event
// has its TConnectNotice, which the data module hands out in posting order
// (TakeConnectNotice). After CONNECTED it has the main thread run
// EnableKeepAlive and waits for it; then, when the data module's
// ConnectedCallback is set, it runs the callback on this thread with
// connections of its own (thread_connections.h).
//
// With a detection step, the thread first finds the application server
// (WM_DB_DETECTING, then WM_DB_DETECTED or WM_DB_DETECT_FAILED) within its
// own time limit, and gives AppDB the server it found. With retries, a
// connection that could not be made (the network, the server: not a
// setting) is tried again after a growing pause of at most a minute, until
// it succeeds or the program ends; the failure notice says when.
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
  // One attempt: detection when still needed, then the connections. True
  // when they are open and the main thread has taken them over.
  bool Attempt(int attempt);
  void Notify(int type, TConnectNotice notice = {});
  // Waits the pause before the next attempt; false when the program ends.
  bool PauseBeforeRetry(int attempt);
  QString AppDBAddress() const;

  TfmDM& FDM;
  const std::vector<TSqlConnection*> Connections;  // not owned
  QObject* FNotifyTarget;
  TConnectOptions FOptions;
  bool FDetected = false;
};
