#include "db/data_module.h"

#include "services/text_convert.h"

#include "db/connecting_thread.h"
#include "db/database_error.h"
#include "db/thread_connections.h"
#include "services/app_identity.h"
#include "services/app_version.h"
#include "services/clock.h"
#include "services/errors.h"
#include "services/run_log.h"
#include "services/site_settings.h"
#include "services/ui_seam.h"

#include <QCoreApplication>

#include <mysql.h>

#include <mutex>

TfmDM* fmDM = nullptr;

const std::array<QString, 8> DbEventNames = {
    QStringLiteral("Custom"),     QStringLiteral("Prepare"),  QStringLiteral("Execute"),
    QStringLiteral("Fetch"),      QStringLiteral("Commit"),   QStringLiteral("RollBack"),
    QStringLiteral("ParamValue"), QStringLiteral("ActualSQL")};

namespace {
std::once_flag GClientChecked;
}

TfmDM::TfmDM(QObject* parent) : QObject(parent) {
  // The connect timeout of the client option, 300 s unless the site file
  // names a shorter one (tests and slow-network sites).
  const QStringList params{
      QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(SiteSettings().ConnectTimeout)};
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
    db.LogEvents = events;
    db.BeforeConnect = [this, beforeConnect](TSqlConnection& c) { (this->*beforeConnect)(c); };
    db.OnLog = [this](TSqlConnection& c, TDBEventType k, const QString& m) { DBLog(c, k, m); };
    tran.SetConnection(&db);
    db.SetTransaction(&tran);
  };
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
  {
    std::unique_lock lock(FHandOverMutex);
    FStopping = true;
    FHandOverCv.notify_all();
    FHandOverCv.wait(lock, [this] { return FRunningThreads == 0; });
  }
  tmKeepConnection.stop();
  ErpDB.CloseAndLogErrors();
  AppDB.CloseAndLogErrors();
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
  if (!CurrentAppDB().Connected()) throw EDatabaseError(QStringLiteral("主数据库必须先连接"));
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
  const int64_t now = TClock::LocalUnixSeconds();
  if (AppDB.Connected() && now - int64_t(AppDB.LastExecuteTime.load()) > 60) {
    if (!NewerVersionFound) {
      // The published-version probe is this tick's keep-alive.
      QString published = GetPublishedVersion();
      NewerVersionFound = VersionSortsAfter(published, QString::fromLatin1(APP_VERSION));
    } else {
      AppDB.ExecuteDirect(QStringLiteral("SELECT 1"));
    }
  }
  if (ErpDB.Connected() && now - int64_t(ErpDB.LastExecuteTime.load()) > 60)
    ErpDB.ExecuteDirect(QStringLiteral("SELECT 1"));
}

void TfmDM::KeepConnectionTick() {
  try {
    tmKeepConnectionTimer();
  } catch (const std::exception& e) {
    Ui().ShowError(ErrorText(e));
  }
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

void TfmDM::StartConnecting(std::function<void()> callback, QObject* notifyTarget) {
  ConnectedCallback = std::move(callback);
  TConnectingThread::Start(*this, {&AppDB, &ErpDB}, notifyTarget);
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

bool TfmDM::RunOnMainThreadAndWait(std::function<void()> step, std::unique_ptr<QEvent> event) {
  auto handOver = std::make_shared<THandOver>();
  handOver->Step = std::move(step);
  {
    std::lock_guard lock(FHandOverMutex);
    if (FStopping) return false;
    FHandOvers.push_back(handOver);
  }
  QCoreApplication::postEvent(this, event.release());
  std::unique_lock lock(FHandOverMutex);
  FHandOverCv.wait(lock, [&] { return handOver->Done || FStopping; });
  if (!handOver->Done) return false;
  if (handOver->Error) std::rethrow_exception(handOver->Error);
  return true;
}
