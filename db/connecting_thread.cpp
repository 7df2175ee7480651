#include "db/connecting_thread.h"

#include "db/client_wait.h"
#include "db/data_module.h"
#include "db/sql_connection.h"
#include "db/thread_connections.h"
#include "services/errors.h"
#include "services/run_log.h"

#include <QCoreApplication>

#include <mysql.h>

#include <thread>

void TConnectingThread::Start(TfmDM& dm, std::vector<TSqlConnection*> connections,
                              QObject* notifyTarget) {
  auto* thread = new TConnectingThread(dm, std::move(connections), notifyTarget);
  dm.ConnectingThreadStarted();
  std::thread([thread, &dm] {
    thread->Execute();
    delete thread;
    // The last touch of the module: after this it may be released.
    dm.ConnectingThreadEnded();
  }).detach();
}

TConnectingThread::TConnectingThread(TfmDM& dm, std::vector<TSqlConnection*> connections,
                                     QObject* notifyTarget)
    : FDM(dm),
      Connections(std::move(connections)),
      FNotifyTarget(notifyTarget),
      FConnecting(new QEvent(QEvent::Type(WM_DB_CONNECTING))),
      FConnected(new QEvent(QEvent::Type(WM_DB_CONNECTED))),
      FFailed(new QEvent(QEvent::Type(WM_DB_CONNECT_FAILED))),
      FHandOver(new QEvent(QEvent::Type(WM_DB_HAND_OVER))) {}

TConnectingThread::~TConnectingThread() = default;

void TConnectingThread::Notify(std::unique_ptr<QEvent>& event) {
  // A module being released (the program ending) cut the work short: the
  // window may be gone already and hears nothing more.
  if (FDM.Stopping()) return;
  if (FNotifyTarget && event) QCoreApplication::postEvent(FNotifyTarget, event.release());
}

void TConnectingThread::Execute() {
  mysql_thread_init();
  // The program's end stops this thread's waits for the servers.
  TClientWait::TCancelOn cancel(FDM.FCancelConnecting);
  Notify(FConnecting);
  bool connected = false;
  QString current;
  // Copies of the opened connections' settings for the callback, taken while
  // the shared connections are still this thread's alone.
  std::unique_ptr<TThreadConnections> own;
  try {
    for (TSqlConnection* c : Connections) {
      current = c->Name;
      c->Open();
    }
    if (FDM.ConnectedCallback) own = std::make_unique<TThreadConnections>(FDM);
    Notify(FConnected);
    // From here on the shared connections belong to the main thread.
    connected = FDM.RunOnMainThreadAndWait([this] { FDM.EnableKeepAlive(); }, std::move(FHandOver));
  } catch (const std::exception& e) {
    Notify(FFailed);
    LogError(QStringLiteral("数据库[%1]连接失败：%2").arg(current, ErrorText(e)));
  } catch (...) {
    Notify(FFailed);
    LogError(QStringLiteral("数据库[%1]连接失败：%2").arg(current, QStringLiteral("未知错误")));
  }
  if (connected && own) {
    try {
      own->OpenAndInstall();
      FDM.ConnectedCallback();
    } catch (const std::exception& e) {
      LogError(QStringLiteral("数据库连接后调用回调函数失败：%1").arg(ErrorText(e)));
    } catch (...) {
      LogError(QStringLiteral("数据库连接后调用回调函数失败：%1").arg(QStringLiteral("未知错误")));
    }
  }
  own.reset();  // closes the thread's own connections; their transactions commit
  mysql_thread_end();
}
