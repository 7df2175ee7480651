#include "db/connecting_thread.h"

#include "db/client_wait.h"
#include "db/conn_params.h"
#include "db/data_module.h"
#include "db/database_error.h"
#include "db/sql_connection.h"
#include "db/thread_connections.h"
#include "services/errors.h"
#include "services/run_log.h"

#include <mysql.h>

#include <algorithm>
#include <thread>

namespace {

// A failure that may heal by itself: the network or the server, rather than
// a setting (a TLS requirement not met among them) or the program ending.
bool WorthRetrying(const std::exception& e) {
  const auto* db = dynamic_cast<const EDatabaseError*>(&e);
  return db && db->MayHeal();
}

TConnectNotice NoticeOf(bool first, const QString& address = QString()) {
  TConnectNotice notice;
  notice.FirstAttempt = first;
  notice.Address = address;
  return notice;
}

}  // namespace

void TConnectingThread::Start(TfmDM& dm, std::vector<TSqlConnection*> connections,
                              QObject* notifyTarget, TConnectOptions options) {
  auto* thread = new TConnectingThread(dm, std::move(connections), notifyTarget, std::move(options));
  dm.ConnectingThreadStarted();
  std::thread([thread, &dm] {
    thread->Execute();
    delete thread;
    // The last touch of the module: after this it may be released.
    dm.ConnectingThreadEnded();
  }).detach();
}

TConnectingThread::TConnectingThread(TfmDM& dm, std::vector<TSqlConnection*> connections,
                                     QObject* notifyTarget, TConnectOptions options)
    : FDM(dm),
      Connections(std::move(connections)),
      FNotifyTarget(notifyTarget),
      FOptions(std::move(options)),
      FDetected(!FOptions.Detect) {}

TConnectingThread::~TConnectingThread() = default;

void TConnectingThread::Notify(int type, TConnectNotice notice) {
  notice.Type = type;
  FDM.PostConnectNotice(FNotifyTarget, std::move(notice));
}

QString TConnectingThread::AppDBAddress() const {
  return Connections.empty() ? QString() : Connections.front()->Address();
}

void TConnectingThread::Execute() {
  mysql_thread_init();
  // The program's end stops this thread's waits for the servers.
  TClientWait::TCancelOn cancel(FDM.FCancelConnecting);
  for (int attempt = 0;; ++attempt) {
    if (Attempt(attempt) || !PauseBeforeRetry(attempt)) break;
  }
  mysql_thread_end();
}

bool TConnectingThread::Attempt(int attempt) {
  const bool first = attempt == 0;
  bool detecting = !FDetected;
  QString current;
  std::unique_ptr<TThreadConnections> own;
  bool connected = false;
  try {
    if (detecting) {
      Notify(WM_DB_DETECTING, NoticeOf(first));
      TConnParams params;
      {
        TClientWait::TDeadline limit(FOptions.DetectTimeout);
        params = FOptions.Detect();
      }
      // AppDB is this thread's until WM_DB_CONNECTED: the main thread reads
      // the address from the notices only.
      TSqlConnection& app = *Connections.front();
      app.HostName = params.Host;
      app.Port = params.Port;
      app.UserName = params.Uid;
      app.Password = params.Pswd;
      app.DatabaseName = params.DbName;
      FDetected = true;
      detecting = false;
      Notify(WM_DB_DETECTED, NoticeOf(first));
    }
    Notify(WM_DB_CONNECTING, NoticeOf(first, AppDBAddress()));
    for (TSqlConnection* c : Connections) {
      current = c->Name;
      c->Open();
    }
    if (FDM.ConnectedCallback) own = std::make_unique<TThreadConnections>(FDM);
    // After failures the run log says when it worked, not only that it did not.
    LogInfo(first ? QStringLiteral("连接数据库成功: %1").arg(AppDBAddress())
                  : QStringLiteral("连接数据库成功: %1（第%2次尝试）").arg(AppDBAddress()).arg(attempt + 1));
    Notify(WM_DB_CONNECTED, NoticeOf(first, AppDBAddress()));
    // From here on the shared connections belong to the main thread.
    connected = FDM.RunOnMainThreadAndWait([this] { FDM.EnableKeepAlive(); });
  } catch (const std::exception& e) {
    const bool retry = FOptions.Retry && WorthRetrying(e) && !FDM.Stopping();
    const auto pause = std::chrono::ceil<std::chrono::seconds>(
        FOptions.RetryPauses.empty()
            ? std::chrono::milliseconds(0)
            : FOptions.RetryPauses[std::min(size_t(attempt), FOptions.RetryPauses.size() - 1)]);
    TConnectNotice notice = NoticeOf(first, AppDBAddress());
    notice.Reason = ErrorText(e);
    notice.RetrySeconds = retry ? int(std::max<int64_t>(pause.count(), 1)) : 0;
    // The run log first: the notice may end the program. A wait cut short
    // is the operator closing the program, not a failure.
    const auto* db = dynamic_cast<const EDatabaseError*>(&e);
    const bool closing = db && db->Failure() == TDbFailure::Cancelled;
    const QString text =
        detecting ? QStringLiteral("检测网络失败：%1").arg(ErrorText(e))
                  : QStringLiteral("数据库[%1]连接失败：%2").arg(current, ErrorText(e));
    if (closing)
      LogInfo(QStringLiteral("关闭程序，%1").arg(text));
    else
      LogError(text);
    Notify(detecting ? WM_DB_DETECT_FAILED : WM_DB_CONNECT_FAILED, notice);
    return !retry;
  }
  if (connected && own) {
    try {
      own->OpenAndInstall();
      FDM.ConnectedCallback();
    } catch (const std::exception& e) {
      LogError(QStringLiteral("数据库连接后调用回调函数失败：%1").arg(ErrorText(e)));
    }
  }
  own.reset();  // closes the thread's own connections; their transactions commit
  return true;
}

bool TConnectingThread::PauseBeforeRetry(int attempt) {
  if (FOptions.RetryPauses.empty()) return !FDM.Stopping();
  const auto pause =
      FOptions.RetryPauses[std::min(size_t(attempt), FOptions.RetryPauses.size() - 1)];
  return FDM.PauseUnlessStopping(pause);
}
