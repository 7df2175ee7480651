/*
 * Collects what tests observe. The recorders and sinks append under a mutex and hand out copies,
 * so a test can read while another thread reports. Their callbacks hold a bare pointer to them, so
 * they must outlive its use. The clock, the run log and fmDM are program-wide: one object sets
 * each and undoes it at its end.
 */
#include "tests/db/db_test_helpers.h"

#include "db/data_module.h"

#include "db/sql_connection.h"
#include "services/clock.h"
#include "services/run_log.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <stdexcept>

// Replaces the connection's LogEvents and OnLog. Attached to two connections, one recorder merges
// their events, since the sender is not kept.
void TEventRecorder::Attach(TSqlConnection& connection) {
  connection.LogEvents = {TDBEventType::Custom,     TDBEventType::Prepare,  TDBEventType::Execute,
                          TDBEventType::Fetch,      TDBEventType::Commit,   TDBEventType::RollBack,
                          TDBEventType::ParamValue, TDBEventType::ActualSQL};
  connection.OnLog = [this](TSqlConnection&, TDBEventType kind, const QString& message) {
    std::lock_guard lock(FMutex);
    FEvents.emplace_back(kind, message);
  };
}

std::vector<std::pair<TDBEventType, QString>> TEventRecorder::Events() const {
  std::lock_guard lock(FMutex);
  return FEvents;
}

int TEventRecorder::Count(TDBEventType kind) const {
  std::lock_guard lock(FMutex);
  int n = 0;
  for (const auto& e : FEvents) n += e.first == kind;
  return n;
}

int TEventRecorder::Count(TDBEventType kind, const QString& message) const {
  std::lock_guard lock(FMutex);
  int n = 0;
  for (const auto& e : FEvents) n += e.first == kind && e.second == message;
  return n;
}

void TEventRecorder::Clear() {
  std::lock_guard lock(FMutex);
  FEvents.clear();
}

std::function<void(const QString&)> TTextSink::Sink() {
  return [this](const QString& text) {
    std::lock_guard lock(FMutex);
    FTexts << text;
  };
}

QStringList TTextSink::Texts() const {
  std::lock_guard lock(FMutex);
  return FTexts;
}

// Counts texts, not occurrences: with part "a", the text "aa" adds 1.
int TTextSink::CountContaining(const QString& part) const {
  std::lock_guard lock(FMutex);
  int n = 0;
  for (const QString& t : FTexts) n += t.contains(part);
  return n;
}

void TTextSink::Clear() {
  std::lock_guard lock(FMutex);
  FTexts.clear();
}

TTestClock::TTestClock(int64_t seconds) : FSeconds(seconds) {
  // A UTC date-time whose fields are the local ones: LocalUnixSeconds reads
  // it back as exactly FSeconds.
  TClock::Set([this] { return QDateTime::fromSecsSinceEpoch(FSeconds.load(), Qt::UTC); });
}

TTestClock::~TTestClock() { TClock::Set(nullptr); }

QList<int> TNotifyRecorder::Types() const {
  std::lock_guard lock(FMutex);
  return FTypes;
}

bool TNotifyRecorder::event(QEvent* e) {
  int t = int(e->type());
  // 1026 and 1028 are both recorded and end here; 1029 goes on to QObject.
  if (t >= 1026 && t <= 1028) {
    std::lock_guard lock(FMutex);
    FTypes << t;
    return true;
  }
  return QObject::event(e);
}

TTestRunLog::TTestRunLog() : FFileName(TestTempDir() + "/running.log") { OpenRunLog(FFileName); }

TTestRunLog::~TTestRunLog() { CloseRunLog(); }

QString TTestRunLog::Text() const {
  QFile f(FFileName);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

bool ProcessEventsUntil(const std::function<bool()>& done) {
  QDeadlineTimer guard(60000);
  while (!done() && !guard.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents() alone can leave deleteLater() objects waiting for a running event loop, so a
    // done() that waits for their deletion might never come true without this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(1);
  }
  QCoreApplication::processEvents();
  // Asked anew rather than remembered, so a condition met by the last round of events counts even
  // after the guard time.
  return done();
}

void TDataModuleFixture::SetUp() {
  TDbTest::SetUp();
  Dm = std::make_unique<TfmDM>();
  fmDM = Dm.get();
  Dm->DebugLogSink = Log.Sink();
  PointAtTestServer(Dm->AppDB);
}

void TDataModuleFixture::TearDown() {
  // fmDM is cleared after the module is destroyed, so code run by its destructor still finds the
  // pointer set.
  Dm.reset();
  fmDM = nullptr;
}
