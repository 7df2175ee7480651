/*
 * Opens the process-wide run log on a separate file for each test, writes through the free
 * functions and compares the bytes read back from disk. The fixture supplies the path, and its
 * teardown closes the log and resets the clock, since both are shared by the whole process and
 * would reach the next test. Covered are the line format, a second start, line breaks, two writing
 * threads, an unopenable path and a file already held.
 */
#include "services/clock.h"
#include "services/run_log.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {
QByteArray ReadAll(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RunLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FFile = TestTempDir() + "/log-" +
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "/running.log";
  }
  void TearDown() override {
    CloseRunLog();
    TClock::Set(nullptr);
  }
  QString FFile;
};
}  // namespace

TEST_F(RunLogTest, StartLineByteForByte) {
  TClock::Set([] { return QDateTime(QDate(2024, 3, 1), QTime(8, 5, 3, 7)); });
  OpenRunLog(FFile);
  // Read while the log is still open: the start line must be in the file before any close.
  EXPECT_EQ(ReadAll(FFile), QByteArray(" [2024-03-01 08:05:03.007 Info] 程序开始运行\r\n"));
  LogWarning("w");
  LogError("e");
  LogDebug("never written");
  CloseRunLog();
  EXPECT_EQ(ReadAll(FFile), QByteArray(" [2024-03-01 08:05:03.007 Info] 程序开始运行\r\n"
                                       " [2024-03-01 08:05:03.007 Warning] w\r\n"
                                       " [2024-03-01 08:05:03.007 Error] e\r\n"
                                       " [2024-03-01 08:05:03.007 Info] 程序结束运行\r\n"));
}

TEST_F(RunLogTest, SecondStartKeepsOnlyItsOwnEntries) {
  OpenRunLog(FFile);
  LogInfo("first run");
  CloseRunLog();
  OpenRunLog(FFile);
  CloseRunLog();
  QByteArray text = ReadAll(FFile);
  EXPECT_FALSE(text.contains("first run"));
  // An unreadable file would also lack "first run"; two line ends, of the start and end lines,
  // prove that the second run was written.
  EXPECT_EQ(text.count("\r\n"), 2);
}

TEST_F(RunLogTest, MessageWithLineBreakIsWrittenUnchanged) {
  OpenRunLog(FFile);
  LogError("line one\r\nline two");
  CloseRunLog();
  QList<QByteArray> lines = ReadAll(FFile).split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_TRUE(lines[1].endsWith("] line one\r"));
  EXPECT_EQ(lines[2], "line two\r");
}

TEST_F(RunLogTest, TwoThreadsNeverInterleaveWithinALine) {
  OpenRunLog(FFile);
  constexpr int kPerThread = 2000;
  auto writer = [](const QString& who) {
    for (int i = 0; i < kPerThread; ++i) LogError(QString("%1 entry %2 with some padding text").arg(who).arg(i));
  };
  std::thread a(writer, "AAAA"), b(writer, "BBBB");
  a.join();
  b.join();
  CloseRunLog();
  const QList<QByteArray> lines = ReadAll(FFile).split('\n');
  // Anchored at both ends, so a line holding pieces of two entries does not match.
  QRegularExpression re(R"(^ \[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (Info|Error)\] )"
                        R"((程序开始运行|程序结束运行|(AAAA|BBBB) entry \d+ with some padding text)\r$)");
  int entries = 0;
  for (const QByteArray& l : lines) {
    if (l.isEmpty()) continue;
    ++entries;
    EXPECT_TRUE(re.match(QString::fromUtf8(l)).hasMatch()) << l.constData();
  }
  // 2 * 2000 entries plus the start and end lines make 4002, so a dropped entry fails here even if
  // the remaining lines match.
  EXPECT_EQ(entries, 2 * kPerThread + 2);
}

TEST_F(RunLogTest, UnopenableFileMeansNoLogAndNoCrash) {
  QDir().mkpath(FFile);  // a folder in the file's place
  OpenRunLog(FFile);
  ASSERT_NE(RunLog(), nullptr);
  EXPECT_FALSE(RunLog()->IsOpen());
  LogInfo("dropped");
}

TEST_F(RunLogTest, SecondCopyDoesNotTakeOverAHeldLog) {
  OpenRunLog(FFile);
  LogInfo("held");
  TRunLog other(FFile);
  EXPECT_FALSE(other.IsOpen());
  other.Write("Info", "intruder");
  // The first log's entry survives, so constructing a second log must not empty the file.
  EXPECT_TRUE(ReadAll(FFile).contains("held"));
  EXPECT_FALSE(ReadAll(FFile).contains("intruder"));
}
