#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>

#include <vector>

class TfmDM;
class TSqlConnection;

// Opens the data module's connections in the background, in list order,
// and reports to the notify target with posted QEvents of the types
// WM_DB_CONNECTING, then WM_DB_CONNECTED or WM_DB_CONNECT_FAILED. After
// CONNECTED it has the main thread run EnableKeepAlive and waits for it;
// then, when the data module's ConnectedCallback is set, it runs the
// callback on this thread with connections of its own (thread_connections.h).
// Errors never leave the thread: they go to the run log.
//
// Created and started by TfmDM::StartConnecting; it deletes itself (on the
// main thread) when it has ended. The connections in the list are not owned.
class TConnectingThread : public QThread {
  Q_OBJECT
 public:
  TConnectingThread(TfmDM& dm, std::vector<TSqlConnection*> connections, QObject* notifyTarget);

 protected:
  void run() override;

 private:
  void Notify(int type);

  TfmDM& FDM;
  const std::vector<TSqlConnection*> Connections;
  QObject* FNotifyTarget;
};
