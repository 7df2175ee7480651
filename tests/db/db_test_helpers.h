#pragma once

#include "db/db_event_types.h"
#include "tests/support/test_db.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class TSqlConnection;
class TfmDM;

// Records every event of a connection (all kinds), in order. Thread-safe.
class TEventRecorder {
 public:
  void Attach(TSqlConnection& connection);
  std::vector<std::pair<TDBEventType, QString>> Events() const;
  int Count(TDBEventType kind) const;
  int Count(TDBEventType kind, const QString& message) const;
  void Clear();

 private:
  mutable std::mutex FMutex;
  std::vector<std::pair<TDBEventType, QString>> FEvents;
};

// Texts collected from the data module's DebugLogSink. Thread-safe.
class TTextSink {
 public:
  std::function<void(const QString&)> Sink();
  QStringList Texts() const;
  int CountContaining(const QString& part) const;
  void Clear();

 private:
  mutable std::mutex FMutex;
  QStringList FTexts;
};

// The program's clock stopped at a second of our choosing (seconds of
// TClock::LocalUnixSeconds); restored to the system clock at the end.
class TTestClock {
 public:
  explicit TTestClock(int64_t seconds);
  ~TTestClock();
  void Set(int64_t seconds) { FSeconds = seconds; }
  void Advance(int64_t seconds) { FSeconds += seconds; }
  int64_t Seconds() const { return FSeconds; }

 private:
  std::atomic<int64_t> FSeconds;
};


// The notifications posted to a window, in the order handled.
class TNotifyRecorder : public QObject {
 public:
  QList<int> Types() const;
  bool event(QEvent* e) override;

 private:
  mutable std::mutex FMutex;
  QList<int> FTypes;
};

// A fresh run log in the test folder; Text() reads it back.
class TTestRunLog {
 public:
  TTestRunLog();
  ~TTestRunLog();
  QString Text() const;

 private:
  QString FFileName;
};

// Handles the main thread's events until done() or the guard time (60 s) has
// passed; then returns done().
bool ProcessEventsUntil(const std::function<bool()>& done);

// A data module of its own on the test server (AppDB pointed at it, fmDM
// set), its statement log in Log, and an outside observer connection.
class TDataModuleFixture : public TDbTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  TTextSink Log;
  std::unique_ptr<TfmDM> Dm;
  TTestDbConnection Observer;
};
