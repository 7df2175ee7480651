#pragma once

#include <QEvent>

#include <memory>
#include <vector>

class QObject;
class TfmDM;
class TSqlConnection;

// Opens the data module's connections in the background, in list order,
// and reports to the notify target with posted QEvents of the types
// WM_DB_CONNECTING, then WM_DB_CONNECTED or WM_DB_CONNECT_FAILED. After
// CONNECTED it has the main thread run EnableKeepAlive and waits for it;
// then, when the data module's ConnectedCallback is set, it runs the
// callback on this thread with connections of its own (thread_connections.h).
// Errors never leave the thread: they go to the run log. The data module's
// CancelConnecting ends its waits for the servers at once, so a connect or a
// statement of the callback fails as soon as the program ends.
//
// A plain system thread that frees itself at its end; the data module only
// counts it, to wait for its end when the module is released. The events it
// posts are made on the main thread beforehand, so that nothing the main
// thread reads was written by this thread without a lock the tools can see
// (Qt's own queue lock is invisible to ThreadSanitizer).
class TConnectingThread {
 public:
  // Copies the list, then starts the thread. Main thread.
  static void Start(TfmDM& dm, std::vector<TSqlConnection*> connections, QObject* notifyTarget);
  ~TConnectingThread();

 private:
  TConnectingThread(TfmDM& dm, std::vector<TSqlConnection*> connections, QObject* notifyTarget);
  void Execute();
  void Notify(std::unique_ptr<QEvent>& event);

  TfmDM& FDM;
  const std::vector<TSqlConnection*> Connections;  // not owned
  QObject* FNotifyTarget;
  std::unique_ptr<QEvent> FConnecting, FConnected, FFailed, FHandOver;
};
