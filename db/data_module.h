#pragma once

#include "db/connect_notice.h"
#include "db/db_event_types.h"
#include "db/sql_connection.h"
#include "db/sql_transaction.h"
#include "db/transaction_query.h"

#include <QEvent>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TConnectingThread;
class TThreadConnections;

// Names of the event kinds, by their number.
extern const std::array<QString, 8> DbEventNames;

// The owner of the program's two database connections: AppDB (the
// application database vlk_work) and ErpDB (the ERP database newcrm), their
// default transactions, the keep-alive timer and the background connect.
//
// Threads. The connecting thread (connecting_thread.h) opens AppDB and ErpDB
// and runs the after-connect callback on them before it posts
// WM_DB_CONNECTED; from that notice on, these two shared connections belong
// to the user-interface thread (look-ups, update step, keep-alive). So a
// desk holds two connections, and no client handle is ever used by two
// threads at once. A worker thread that needs the databases while the
// user-interface thread has them takes connections of its own
// (thread_connections.h): NewAppQuery, NewErpQuery, CurrentAppDB and
// CurrentErpDB pick the calling thread's connections, so code written for
// the main thread runs unchanged there. Code that may run on such a worker
// must therefore reach the connections through CurrentAppDB/CurrentErpDB
// (ExecuteDirect included), never through AppDB/ErpDB by name; only the
// keep-alive and the main window's settings use the shared ones directly.
//
// Outages. A shared connection that fails (lost, no answer) closes and is
// opened again by the next statement or by the keep-alive, which also
// reconnects a lost connection on its own. On the user-interface thread the
// module follows each outage: the run log gets every failure and the
// recovery, ConnectionStatus the texts for the status line, and the
// keep-alive shows one error box per outage at most (none when a look-up
// of the operator's has shown the outage's error already). A server that
// refuses because its connection limit is full (server_errors.h) gets no box
// at all: ServerFullNote carries its text for the window's red note.
//
// Created at process start before any window; destroyed after the main
// window, which ends a connecting thread still at work at once (its waits for
// the server are cancelled), then closes both connections (active default
// transactions commit, as far as the server answers within a second).
class TfmDM : public QObject {
  Q_OBJECT
 public:
  explicit TfmDM(QObject* parent = nullptr);
  ~TfmDM() override;

  // Declared in this order; the transactions are attached in the constructor.
  TSqlTransaction AppDBTran;  // default transaction of AppDB, end action commit
  TSqlConnection ErpDB;
  TSqlConnection AppDB;
  TSqlTransaction ErpDBTran;  // default transaction of ErpDB, end action commit
  // Keep-alive, 30000 ms, disabled until EnableKeepAlive; main thread only.
  QTimer tmKeepConnection;
  // A newer published build exists; set by the keep-alive and the update
  // check. Main thread only.
  bool NewerVersionFound = false;
  // File that the next unpacked archive entry is written to.
  QString UnzipTarget;
  // Set by StartConnecting; run by the connecting thread after both
  // connections are open.
  std::function<void()> ConnectedCallback;
  // Receives the texts DBLog passes to LogDebug (which writes nothing), for a
  // developer or a test to watch the statements. Called on the thread that
  // sends the statement; set it before any connection is used.
  std::function<void(const QString&)> DebugLogSink;

  // Makes the MySQL client library ready: initialised once per process on
  // the first call, which must come before the first connect and before any
  // other thread connects. Checks that the client speaks protocol 10 with a
  // sane version. Later calls return at once.
  void EnsureClientLibrary();

  void MySqlBeforeConnect(TSqlConnection& sender);
  // Loads ErpDB's host, port, user, password and database from the
  // "ERPDB.%" rows of global_cfg on the calling thread's AppDB, which must be
  // open ("主数据库必须先连接", nothing sent). A missing or non-numeric
  // "ERPDB.PORT" raises EConvertError.
  void ErpDBBeforeConnect(TSqlConnection& sender);
  void AppDBAfterConnect(TSqlConnection& sender);
  // The connections' event callback: "DATABASE > %s: [%s] %s" to LogDebug;
  // an Execute event sets the sender's LastExecuteTime to now.
  void DBLog(TSqlConnection& sender, TDBEventType kind, const QString& message);

  // The keep-alive of one tick, main thread only; errors leave it. It holds
  // the thread no longer than the connections' read timeout altogether, and
  // opens a lost connection again. When ErpDB's server refuses it as full,
  // AppDB is closed again until the next tick: a desk that cannot have both
  // holds neither, and its slot may let another desk have both.
  void tmKeepConnectionTimer();
  // What the timer runs: the keep-alive, with an error shown in an error box
  // that came by itself (TUiSeam::ShowUnaskedError): a failed connection
  // once per outage, any other failure once until it changes or a tick goes
  // through. A tick that comes while one is running (from the events its
  // statement or its box serves) is skipped: the keep-alive never runs
  // inside itself.
  void KeepConnectionTick();
  // Run on the main thread at the connecting thread's request.
  void EnableKeepAlive();
  // An error box shows error to the operator (told before the box opens,
  // since the box's events run the next ticks): when it is the failure of a
  // connection, the keep-alive adds no box of its own for this outage; any
  // other failure, none for the same text until it changes or heals. Main
  // thread.
  void ErrorShown(const std::exception& error);
  // Whether a box for error would show a failure that a box has shown
  // already and that has neither changed nor healed since. Main thread.
  bool ErrorAlreadyShown(const std::exception& error) const;

  // app_ver of part 0 of this program's published build for this platform,
  // or empty text.
  // In the given transaction, or (nullptr) in a query's own.
  QString GetPublishedVersion(TSqlTransaction* transaction = nullptr);

  // The calling thread's connections: the connecting thread's own copies
  // while it runs the after-connect callback, the shared AppDB and ErpDB on
  // every other thread.
  TSqlConnection& CurrentAppDB();
  TSqlConnection& CurrentErpDB();
  // NewQuery on the calling thread's AppDB or ErpDB.
  std::unique_ptr<TTransactionQuery> NewAppQuery(TSqlTransaction* transaction = nullptr);
  std::unique_ptr<TTransactionQuery> NewErpQuery(TSqlTransaction* transaction = nullptr);

  // Sets ConnectedCallback and starts the connecting thread for AppDB, then
  // ErpDB; returns at once. The notifications WM_DB_CONNECTING (1026),
  // WM_DB_CONNECTED (1027) and WM_DB_CONNECT_FAILED (1028), and with a
  // detection step WM_DB_DETECTING, WM_DB_DETECTED and WM_DB_DETECT_FAILED
  // first, are posted to notifyTarget as QEvents of those types, each with
  // its notice (TakeConnectNotice); the target must stay alive until the
  // thread has ended. Main thread, once per process.
  void StartConnecting(std::function<void()> callback, QObject* notifyTarget,
                       TConnectOptions options = {});
  // The notice of the oldest notification not yet taken. Main thread, once
  // per notification, in the order they arrive.
  TConnectNotice TakeConnectNotice();
  // A connecting thread has not ended yet. Any thread.
  bool ConnectingThreadRunning() const;
  // Ends the connecting thread's work soon: its waits for the servers stop,
  // so a connect or statement in progress fails (the window then gets
  // WM_DB_CONNECT_FAILED, or the after-connect step ends with an error in the
  // run log). Any thread; for the program's end.
  void CancelConnecting();

  // Ends the connecting thread's work and waits until it has ended; from
  // then on nothing of the program's is used by another thread, and no
  // notification is posted any more. For the program's end; main thread.
  void StopConnecting();

  // A shared connection has failed and is not back yet. Main thread.
  bool InOutage() const { return AppDB.Lost() || ErpDB.Lost() || FAppGivenBack; }

 signals:
  // A text for the status line: a shared connection failed (what happened,
  // where, the client's text) or is back ("数据库已重新连接: host:port").
  // Emitted on the user-interface thread.
  void ConnectionStatus(const QString& text);
  // A shared connection was refused because its server's connection limit
  // is full (the text says so, with the server's address), or (empty text)
  // the outage is over. Emitted on the user-interface thread.
  void ServerFullNote(const QString& text);

 protected:
  bool event(QEvent* e) override;

 private:
  friend class TConnectingThread;
  struct THandOver {
    std::function<void()> Step;
    bool Done = false;
    std::exception_ptr Error;
  };
  // Worker side of the hand-over: the step runs on the main thread when it
  // next handles its events (after the notifications posted before); the
  // worker waits. event is made on the main thread beforehand and is posted
  // to this module. False when the module is being released instead; an
  // error of the step is raised here.
  bool RunOnMainThreadAndWait(std::function<void()> step);
  // Connecting thread: queues the notice and posts its event to target.
  void PostConnectNotice(QObject* target, TConnectNotice notice);
  // Connecting thread: waits `pause`; false when the program ends meanwhile.
  bool PauseUnlessStopping(std::chrono::milliseconds pause);
  void CancelConnectingLocked();
  void ConnectingThreadStarted();
  void ConnectingThreadEnded();
  // The module is being released. Any thread.
  bool Stopping() const;
  // The shared connections' failure and recovery, on the thread that used
  // them; only the user-interface thread's count as an outage.
  void ConnectionFailed(TSqlConnection& sender, const EDatabaseError& error);
  void ConnectionRestored(TSqlConnection& sender);

  // Set by CancelConnecting and the destructor; the connecting thread's
  // waits for the servers watch it.
  std::atomic<bool> FCancelConnecting{false};
  // Main thread: the keep-alive is running; the outage's error has been
  // shown in a box.
  bool FInKeepAlive = false;
  bool FOutageShown = false;
  // The tick is running, its box included.
  bool FTickRunning = false;
  // Main thread: the keep-alive closed AppDB again because the ERP server
  // refused ErpDB as full; the next tick opens both (a statement on AppDB
  // opens it at once).
  bool FAppGivenBack = false;
  // The text of the last failure other than an outage that a box showed,
  // until a tick goes through.
  QString FFailureShown;

  // Guards everything below it; FHandOverCv signals each change.
  mutable std::mutex FHandOverMutex;
  std::condition_variable FHandOverCv;
  std::vector<std::shared_ptr<THandOver>> FHandOvers;  // waiting for the main thread
  std::deque<TConnectNotice> FNotices;                 // posted, not yet taken
  int FRunningThreads = 0;
  bool FStopping = false;
};

// The client options of every connection of the program, from the site
// settings: the connect timeout, and the read and write timeouts.
QStringList ClientParams();

// The event type of the hand-over posted to the data module.
constexpr int WM_DB_HAND_OVER = QEvent::User + 100;

// The process-wide data module; created by main.
extern TfmDM* fmDM;

// Event numbers of the connecting thread's notifications.
constexpr int WM_DB_CONNECTING = 1026;
constexpr int WM_DB_CONNECTED = 1027;
constexpr int WM_DB_CONNECT_FAILED = 1028;
// The detection step of the connecting thread, before WM_DB_CONNECTING.
constexpr int WM_DB_DETECTING = 1029;
constexpr int WM_DB_DETECTED = 1030;
constexpr int WM_DB_DETECT_FAILED = 1031;
