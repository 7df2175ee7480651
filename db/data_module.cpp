#include "db/data_module.h"

#include "services/text_convert.h"

#include "db/client_wait.h"
#include "db/connecting_thread.h"
#include "db/database_error.h"
#include "db/server_errors.h"
#include "db/thread_connections.h"
#include "services/app_identity.h"
#include "services/app_version.h"
#include "services/clock.h"
#include "services/errors.h"
#include "services/run_log.h"
#include "services/scope_exit.h"
#include "services/site_settings.h"
#include "services/ui_seam.h"

#include <QCoreApplication>
#include <QThread>

#include <mysql.h>

#include <mutex>

TfmDM* fmDM = nullptr;

const std::array<QString, 8> DbEventNames = {
    QStringLiteral("Custom"),     QStringLiteral("Prepare"),  QStringLiteral("Execute"),
    QStringLiteral("Fetch"),      QStringLiteral("Commit"),   QStringLiteral("RollBack"),
    QStringLiteral("ParamValue"), QStringLiteral("ActualSQL")};

namespace {
std::once_flag GClientChecked;

// How long the program's end waits for the servers to take the last commits.
constexpr std::chrono::milliseconds kClosingBudget{1000};
}  // namespace

QStringList ClientParams() {
  // The connect timeout of the client option, 300 s unless the site file
  // names a shorter one (tests and slow-network sites). Read and write give
  // up after the site's timeout: a server that takes longer to answer one
  // of our small statements is not coming back soon.
  const TSiteSettings& site = SiteSettings();
  return {QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(site.ConnectTimeout),
          QStringLiteral("MYSQL_OPT_READ_TIMEOUT=%1").arg(site.Timeout),
          QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=%1").arg(site.Timeout)};
}

TfmDM::TfmDM(QObject* parent) : QObject(parent) {
  const QStringList params = ClientParams();
  using K = TDBEventType;
  // Host, port, user and database are placeholders: the main window sets
  // AppDB's from the detected server, ErpDB's before-connect handler loads
  // them from global_cfg.
  auto setUp = [&](TSqlConnection& db, TSqlTransaction& tran, const char* name,
                   const char* database, const char* user, TDBEventTypes events,
                   void (TfmDM::*beforeConnect)(TSqlConnection&)) {
    db.Name = QLatin1String(name);
    tran.Name = db.Name + QStringLiteral("Tran");
    db.HostName = QStringLiteral("127.0.0.1");
    db.Port = 3306;
    db.DatabaseName = QLatin1String(database);
    db.UserName = QLatin1String(user);
    db.CharSet = QStringLiteral("utf8");
    db.Params = params;
    db.BatchStatements = true;
    db.LogEvents = events;
    db.BeforeConnect = [this, beforeConnect](TSqlConnection& c) { (this->*beforeConnect)(c); };
    db.OnLog = [this](TSqlConnection& c, TDBEventType k, const QString& m) { DBLog(c, k, m); };
    db.OnConnectionFailed = [this](TSqlConnection& c, const EDatabaseError& e) {
      ConnectionFailed(c, e);
    };
    db.OnReconnected = [this](TSqlConnection& c) { ConnectionRestored(c); };
    tran.SetConnection(&db);
    db.SetTransaction(&tran);
  };
  // TLS comes from the site file: [servers] for the application server,
  // [erp] for the ERP server (whose address global_cfg gives).
  AppDB.Tls = SiteSettings().ServerTls;
  ErpDB.Tls = SiteSettings().ErpTls;
  setUp(AppDB, AppDBTran, "AppDB", "vlk_work", "root",
        {K::Execute, K::Fetch, K::Commit, K::RollBack, K::ParamValue, K::ActualSQL},
        &TfmDM::MySqlBeforeConnect);
  AppDB.AfterConnect = [this](TSqlConnection& c) { AppDBAfterConnect(c); };
  setUp(ErpDB, ErpDBTran, "ErpDB", "newcrm", "vlkadm",
        {K::Execute, K::Commit, K::RollBack, K::ParamValue, K::ActualSQL},
        &TfmDM::ErpDBBeforeConnect);

  tmKeepConnection.setInterval(30000);
  connect(&tmKeepConnection, &QTimer::timeout, this, &TfmDM::KeepConnectionTick);
}

TfmDM::~TfmDM() {
  // A connecting thread still at work would outlive the connections it uses:
  // release it from a pending hand-over and wait for its end.
  // Its waits for the servers end at once (after it knows it posts nothing
  // more to a window that may be gone), so it ends within moments whatever
  // the servers do.
  {
    std::unique_lock lock(FHandOverMutex);
    FStopping = true;
    CancelConnectingLocked();
    FHandOverCv.wait(lock, [this] { return FRunningThreads == 0; });
  }
  tmKeepConnection.stop();
  // The program is ending: a server that does not take the commits within
  // the budget does not hold it up.
  TClientWait::TDeadline closing(kClosingBudget);
  ErpDB.CloseAndLogErrors();
  AppDB.CloseAndLogErrors();
}

void TfmDM::CancelConnecting() {
  // Under the lock: a pause before the next attempt must not miss it.
  std::lock_guard lock(FHandOverMutex);
  CancelConnectingLocked();
}

void TfmDM::CancelConnectingLocked() {
  FCancelConnecting.store(true, std::memory_order_release);
  FHandOverCv.notify_all();
}

void TfmDM::EnsureClientLibrary() {
  std::call_once(GClientChecked, [] {
    InitMySqlClientLibrary();
    // The system supplies the client here (MariaDB Connector/C 3.x reports
    // 30000 and up, a MySQL client 50600 and up); it must speak protocol 10,
    // which the build checks.
    unsigned long version = mysql_get_client_version();
    if (version < 30000)
      throw EDatabaseError(QStringLiteral("MySQL客户端库版本不受支持：%1")
                               .arg(QString::fromLatin1(mysql_get_client_info())));
  });
}

void TfmDM::MySqlBeforeConnect(TSqlConnection&) { EnsureClientLibrary(); }

void TfmDM::ErpDBBeforeConnect(TSqlConnection& sender) {
  // A lost AppDB (which was open), or one the keep-alive gave back, is
  // opened again by the query below.
  TSqlConnection& app = CurrentAppDB();
  const bool givenBack = &app == &AppDB && FAppGivenBack;
  if (!app.Connected() && !app.Lost() && !givenBack)
    throw EDatabaseError(QStringLiteral("主数据库必须先连接"));
  // Name/value pairs in row order: a later row replaces an earlier one of the
  // same name, an empty value removes the name. Names compare without regard
  // to letter case.
  QStringList names, values;
  {
    auto q = NewAppQuery();
    q->SetSQL(QStringLiteral("select SKey, SVal from global_cfg where sKey like \"ERPDB.%\""));
    q->Open();
    while (!q->Eof()) {
      QString name = q->FieldByName(QStringLiteral("SKey")).AsString();
      QString value = q->FieldByName(QStringLiteral("SVal")).AsString();
      qsizetype i = 0;
      for (; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) break;
      if (value.isEmpty()) {
        if (i < names.size()) {
          names.removeAt(i);
          values.removeAt(i);
        }
      } else if (i < names.size()) {
        values[i] = value;
      } else {
        names.append(name);
        values.append(value);
      }
      q->Next();
    }
  }
  auto value = [&](const char* name) {
    for (qsizetype i = 0; i < names.size(); ++i)
      if (names[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return values[i];
    return QString();
  };
  QString portText = value("ERPDB.PORT");
  const int port = StrToInt32(portText);
  sender.HostName = value("ERPDB.SERVER");
  sender.Port = port;
  sender.UserName = value("ERPDB.USER");
  sender.Password = value("ERPDB.PASSWORD");
  sender.DatabaseName = value("ERPDB.NAME");
  EnsureClientLibrary();
}

void TfmDM::AppDBAfterConnect(TSqlConnection&) {}

void TfmDM::DBLog(TSqlConnection& sender, TDBEventType kind, const QString& message) {
  QString text = QStringLiteral("DATABASE > %1: [%2] %3")
                     .arg(sender.DatabaseName, DbEventNames[size_t(kind)], message);
  LogDebug(text);
  if (DebugLogSink) DebugLogSink(text);
  if (kind == TDBEventType::Execute)
    sender.LastExecuteTime.store(int32_t(TClock::LocalUnixSeconds()), std::memory_order_relaxed);
}

void TfmDM::tmKeepConnectionTimer() {
  // Each connection's keep-alive, a reconnect included, gets its own budget
  // of one read timeout: a slow answer from one server must not leave the
  // other too little time and count as its outage. So the tick holds the
  // window at most twice the timeout, once per connection.
  const unsigned timeout = AppDB.ReadTimeout();
  const std::chrono::seconds budget(timeout > 0 ? timeout : unsigned(SiteSettings().Timeout));
  FInKeepAlive = true;
  TOnExit done([this] { FInKeepAlive = false; });
  const int64_t now = TClock::LocalUnixSeconds();
  std::exception_ptr firstError;
  auto keepAlive = [&](TSqlConnection& db, const std::function<void()>& probe) {
    TClientWait::TDeadline limit(budget);
    try {
      // A connection that was open and failed is opened again at every tick
      // until it is back (AppDB also when it was given back).
      const bool givenBack = &db == &AppDB && FAppGivenBack;
      if (db.Lost() || givenBack) {
        // ErpDB reads its settings through AppDB: while that is away, the
        // ERP waits for the tick that brings AppDB back.
        if (&db != &ErpDB || (!AppDB.Lost() && !FAppGivenBack)) db.Open();
        if (givenBack) {
          FAppGivenBack = false;
          // Back without a failure of its own to heal from: the outage may
          // be over now that both are open.
          if (!InOutage()) ConnectionRestored(AppDB);
        }
      } else if (db.Connected() && now - int64_t(db.LastExecuteTime.load()) > 60) {
        probe();
        // Nothing stays open between ticks: an idle transaction would hold
        // its snapshot, and a lost connection found by the next one could
        // not be opened again quietly.
        if (TSqlTransaction* t = db.Transaction(); t && t->Active()) t->Commit();
      }
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  };
  keepAlive(AppDB, [this] {
    if (!NewerVersionFound) {
      // The published-version probe is this tick's keep-alive.
      QString published = GetPublishedVersion();
      NewerVersionFound = VersionSortsAfter(published, QString::fromLatin1(APP_VERSION));
    } else {
      AppDB.ExecuteDirect(QStringLiteral("SELECT 1"), true);
    }
  });
  std::exception_ptr erpError;
  {
    std::exception_ptr before = firstError;
    keepAlive(ErpDB, [this] { ErpDB.ExecuteDirect(QStringLiteral("SELECT 1"), true); });
    if (firstError != before) erpError = firstError;
  }
  // The ERP server is full and AppDB holds a slot meanwhile (of the same
  // server, when both databases share it): given back until the next tick.
  if (erpError && ErpDB.Lost() && AppDB.Connected()) {
    try {
      std::rethrow_exception(erpError);
    } catch (const std::exception& e) {
      if (IsServerFull(e)) {
        LogInfo(QStringLiteral("数据库[AppDB]的连接先断开，等ERP数据库有空位时一起连接：%1")
                    .arg(ErrorText(e)));
        AppDB.CloseAndLogErrors();
        FAppGivenBack = true;
      }
    }
  }
  if (firstError) std::rethrow_exception(firstError);
}

void TfmDM::KeepConnectionTick() {
  // A statement of the window is still waiting for its answer (this tick
  // came from the events served meanwhile): the connection is busy anyway.
  // A tick still running (its statement waits, its box is up) is not
  // entered again, and no box of the keep-alive's comes on top of another.
  if (TClientWait::Waiting() || FTickRunning || Ui().BoxUp()) return;
  FTickRunning = true;
  TOnExit done([this] { FTickRunning = false; });
  auto show = [this](const std::exception& e) {
    // A full server is an outage the status line and the red note follow
    // (ConnectionFailed); a box would hold the window for what only the
    // server's administrator can change.
    if (IsServerFull(e)) return;
    if (ErrorAlreadyShown(e)) return;
    // Told first: the box's event loop runs the next ticks and look-ups.
    ErrorShown(e);
    Ui().ShowUnaskedError(ErrorText(e));
  };
  try {
    tmKeepConnectionTimer();
    // Gone through: a failure shown before has healed, and shows again
    // should it come back.
    FFailureShown.clear();
  } catch (const std::exception& e) {
    show(e);
  }
}

namespace {
const EDatabaseError* ConnectionFailure(const std::exception& error) {
  const auto* db = dynamic_cast<const EDatabaseError*>(&error);
  return db && db->ConnectionFailed() ? db : nullptr;
}
}  // namespace

void TfmDM::ErrorShown(const std::exception& error) {
  if (ConnectionFailure(error) && InOutage())
    FOutageShown = true;
  else
    FFailureShown = ErrorText(error);
}

bool TfmDM::ErrorAlreadyShown(const std::exception& error) const {
  if (ConnectionFailure(error) && InOutage()) return FOutageShown;
  return !FFailureShown.isEmpty() && FFailureShown == ErrorText(error);
}

void TfmDM::ConnectionFailed(TSqlConnection& sender, const EDatabaseError& error) {
  // The connecting thread reports its own failures (run log, notifications).
  if (QThread::currentThread() != thread()) return;
  // A wait cut short is the operator closing the program, not an outage.
  if (error.Failure() == TDbFailure::Cancelled) {
    LogInfo(QStringLiteral("关闭程序，数据库[%1]的等待中止：%2").arg(sender.Name, error.Message()));
    return;
  }
  LogError(QStringLiteral("数据库[%1]连接中断：%2").arg(sender.Name, error.Message()));
  // Whoever shows the failure in a box says so (ErrorShown); a failure that
  // was only logged (a commit in clean-up) leaves the outage's box to the
  // keep-alive.
  emit ConnectionStatus(error.Message());
  if (IsServerFull(error)) emit ServerFullNote(error.Message());
}

void TfmDM::ConnectionRestored(TSqlConnection& sender) {
  if (QThread::currentThread() != thread()) return;
  LogInfo(QStringLiteral("数据库[%1]已重新连接：%2").arg(sender.Name, sender.Address()));
  if (!InOutage()) FOutageShown = false;
  emit ConnectionStatus(QStringLiteral("数据库已重新连接: %1").arg(sender.Address()));
  if (!InOutage()) emit ServerFullNote(QString());
}

void TfmDM::EnableKeepAlive() { tmKeepConnection.start(); }

QString TfmDM::GetPublishedVersion(TSqlTransaction* transaction) {
  auto q = NewAppQuery(transaction);
  q->SetSQL(
      QStringLiteral("select app_ver from desktop_app_files where app_name=:APP_NAME and "
                     "target_OS=:TARGET_OS and part_no=0"));
  q->ParamByName(QStringLiteral("APP_NAME")).SetAsString(ApplicationName);
  q->ParamByName(QStringLiteral("TARGET_OS")).SetAsString(TargetOS);
  q->Open();
  return q->IsEmpty() ? QString() : q->Fields(0).AsString();
}

TSqlConnection& TfmDM::CurrentAppDB() {
  TThreadConnections* own = TThreadConnections::Current(*this);
  return own ? own->AppDB : AppDB;
}

TSqlConnection& TfmDM::CurrentErpDB() {
  TThreadConnections* own = TThreadConnections::Current(*this);
  return own ? own->ErpDB : ErpDB;
}

std::unique_ptr<TTransactionQuery> TfmDM::NewAppQuery(TSqlTransaction* transaction) {
  return NewQuery(CurrentAppDB(), transaction);
}

std::unique_ptr<TTransactionQuery> TfmDM::NewErpQuery(TSqlTransaction* transaction) {
  return NewQuery(CurrentErpDB(), transaction);
}

void TfmDM::StartConnecting(std::function<void()> callback, QObject* notifyTarget,
                            TConnectOptions options) {
  ConnectedCallback = std::move(callback);
  TConnectingThread::Start(*this, {&AppDB, &ErpDB}, notifyTarget, std::move(options));
}

void TfmDM::PostConnectNotice(QObject* target, TConnectNotice notice) {
  const int type = notice.Type;
  {
    std::lock_guard lock(FHandOverMutex);
    // A module being released (the program ending) cut the work short: the
    // window may be gone already and hears nothing more.
    if (FStopping || !target) return;
    FNotices.push_back(std::move(notice));
  }
  QCoreApplication::postEvent(target, new QEvent(QEvent::Type(type)));
}

TConnectNotice TfmDM::TakeConnectNotice() {
  std::lock_guard lock(FHandOverMutex);
  if (FNotices.empty()) return {};
  TConnectNotice notice = std::move(FNotices.front());
  FNotices.pop_front();
  return notice;
}

bool TfmDM::PauseUnlessStopping(std::chrono::milliseconds pause) {
  std::unique_lock lock(FHandOverMutex);
  return !FHandOverCv.wait_for(lock, pause, [this] {
    return FStopping || FCancelConnecting.load(std::memory_order_acquire);
  });
}

void TfmDM::StopConnecting() {
  std::unique_lock lock(FHandOverMutex);
  // Also releases a thread waiting for a hand-over the main thread will no
  // longer serve.
  FStopping = true;
  CancelConnectingLocked();
  FHandOverCv.wait(lock, [this] { return FRunningThreads == 0; });
}

bool TfmDM::Stopping() const {
  std::lock_guard lock(FHandOverMutex);
  return FStopping;
}

bool TfmDM::ConnectingThreadRunning() const {
  std::lock_guard lock(FHandOverMutex);
  return FRunningThreads > 0;
}

void TfmDM::ConnectingThreadStarted() {
  std::lock_guard lock(FHandOverMutex);
  ++FRunningThreads;
}

void TfmDM::ConnectingThreadEnded() {
  std::lock_guard lock(FHandOverMutex);
  --FRunningThreads;
  // Under the lock: once it is released the module may be gone.
  FHandOverCv.notify_all();
}

bool TfmDM::event(QEvent* e) {
  if (e->type() != QEvent::Type(WM_DB_HAND_OVER)) return QObject::event(e);
  std::vector<std::shared_ptr<THandOver>> pending;
  {
    std::lock_guard lock(FHandOverMutex);
    pending.swap(FHandOvers);
  }
  for (const auto& h : pending) {
    std::exception_ptr error;
    try {
      h->Step();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(FHandOverMutex);
    h->Done = true;
    h->Error = error;
    FHandOverCv.notify_all();
  }
  return true;
}

bool TfmDM::RunOnMainThreadAndWait(std::function<void()> step) {
  auto handOver = std::make_shared<THandOver>();
  handOver->Step = std::move(step);
  {
    std::lock_guard lock(FHandOverMutex);
    if (FStopping) return false;
    FHandOvers.push_back(handOver);
  }
  QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_DB_HAND_OVER)));
  std::unique_lock lock(FHandOverMutex);
  FHandOverCv.wait(lock, [&] { return handOver->Done || FStopping; });
  if (!handOver->Done) return false;
  if (handOver->Error) std::rethrow_exception(handOver->Error);
  return true;
}
