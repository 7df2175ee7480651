#include "db/connecting_thread.h"

#include "db/client_wait.h"
#include "db/conn_params.h"
#include "db/data_module.h"
#include "db/database_error.h"
#include "db/server_errors.h"
#include "db/sql_connection.h"
#include "db/sql_transaction.h"
#include "services/errors.h"
#include "services/run_log.h"

#include <mysql.h>

#include <algorithm>
#include <cmath>
#include <random>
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
  TSqlConnection* current = nullptr;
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
      current = c;
      c->Open();
    }
    current = nullptr;
  } catch (const std::exception& e) {
    const bool retry = FOptions.Retry && WorthRetrying(e) && !FDM.Stopping();
    FNextPause = retry ? DrawPause(attempt) : std::chrono::milliseconds(0);
    TConnectNotice notice = NoticeOf(first, AppDBAddress());
    notice.Reason = ErrorText(e);
    notice.FailedAddress = current ? current->Address() : QString();
    notice.ServerFull = IsServerFull(e);
    notice.RetrySeconds =
        retry ? int(std::max<int64_t>(std::chrono::ceil<std::chrono::seconds>(FNextPause).count(), 1))
              : 0;
    // The run log first: the notice may end the program. A wait cut short
    // is the operator closing the program, not a failure.
    const auto* db = dynamic_cast<const EDatabaseError*>(&e);
    const bool closing = db && db->Failure() == TDbFailure::Cancelled;
    const QString text =
        detecting ? QStringLiteral("检测网络失败：%1").arg(ErrorText(e))
                  : QStringLiteral("数据库[%1]连接失败：%2").arg(current ? current->Name : QString(),
                                                            ErrorText(e));
    if (closing)
      LogInfo(QStringLiteral("关闭程序，%1").arg(text));
    else
      LogError(text);
    // A desk that will try again holds nothing meanwhile: on a full server
    // the connections it has would keep out a desk that could have had all
    // of its own.
    if (retry) GiveBackConnections();
    Notify(detecting ? WM_DB_DETECT_FAILED : WM_DB_CONNECT_FAILED, notice);
    return !retry;
  }
  // The after-connect step runs here, before the window hears of the
  // connection: until then the connections are this thread's alone, so it
  // needs none of its own (a desk holds its two connections and no more).
  if (FDM.ConnectedCallback && !FDM.Stopping()) {
    try {
      FDM.ConnectedCallback();
    } catch (const std::exception& e) {
      LogError(QStringLiteral("数据库连接后调用回调函数失败：%1").arg(ErrorText(e)));
    }
    // What the step left in a default transaction is committed before the
    // main thread takes the connections over: it starts with none open.
    for (TSqlConnection* c : Connections) {
      TSqlTransaction* t = c->Transaction();
      if (!t || !t->Active() || !c->Connected()) continue;
      try {
        t->Commit();
      } catch (const std::exception& e) {
        LogError(QStringLiteral("数据库连接后调用回调函数失败：%1").arg(ErrorText(e)));
      }
    }
  }
  try {
    // After failures the run log says when it worked, not only that it did not.
    LogInfo(first ? QStringLiteral("连接数据库成功: %1").arg(AppDBAddress())
                  : QStringLiteral("连接数据库成功: %1（第%2次尝试）").arg(AppDBAddress()).arg(attempt + 1));
    Notify(WM_DB_CONNECTED, NoticeOf(first, AppDBAddress()));
    // From here on the shared connections belong to the main thread.
    FDM.RunOnMainThreadAndWait([this] { FDM.EnableKeepAlive(); });
  } catch (const std::exception& e) {
    LogError(QStringLiteral("数据库连接后启动保持连接失败：%1").arg(ErrorText(e)));
  }
  return true;
}

void TConnectingThread::GiveBackConnections() {
  for (auto it = Connections.rbegin(); it != Connections.rend(); ++it) (*it)->CloseAndLogErrors();
}

std::chrono::milliseconds TConnectingThread::DrawPause(int attempt) {
  if (FOptions.RetryPauses.empty()) return std::chrono::milliseconds(0);
  const auto base = std::min(
      FOptions.RetryPauses[std::min(size_t(attempt), FOptions.RetryPauses.size() - 1)],
      FOptions.LongestRetryPause);
  const double jitter = std::clamp(FOptions.RetryJitter, 0.0, 1.0);
  if (jitter <= 0) return base;
  thread_local std::mt19937 generator{std::random_device{}()};
  const double share = std::uniform_real_distribution<double>(1.0 - jitter, 1.0)(generator);
  return std::chrono::milliseconds(std::llround(double(base.count()) * share));
}

bool TConnectingThread::PauseBeforeRetry(int) {
  if (FNextPause.count() <= 0) return !FDM.Stopping();
  return FDM.PauseUnlessStopping(FNextPause);
}
