// What the server itself saw of the program's transactions: its general log
// while the real window connects (the registry load adds a machine the ERP
// lists and machines lacks), looks a machine up and registers the new codes
// of its card. MySQL has one transaction per connection, and a START
// TRANSACTION while one is open commits that one silently: no transaction of
// the program may be open on a connection when another starts there, and no
// write may be committed other than by its own COMMIT.
//
// Runs on the private server of test_outages (its environment starts it): the
// log must hold this program's statements only.
#include "app/controls.h"
#include "tests/app/online_window_fixture.h"
#include "tests/app/window_driver.h"
#include "tests/support/test_db.h"

#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {
std::string S(const QString& s) { return s.toStdString(); }

// The statements of one query text sent to the server (several may be sent
// together), split at the semicolons outside quotes and comments.
QStringList SplitStatements(const QString& text) {
  QStringList out;
  QString current;
  QChar quote;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (!quote.isNull()) {
      current += c;
      if (c == '\\' && quote != '`' && i + 1 < text.size()) {
        current += text[++i];
      } else if (c == quote) {
        quote = QChar();
      }
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      current += c;
    } else if (c == '-' && text.mid(i, 3).startsWith("-- ")) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == ';') {
      if (!current.trimmed().isEmpty()) out << current.trimmed();
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.trimmed().isEmpty()) out << current.trimmed();
  return out;
}

bool Starts(const QString& statement, const char* word) {
  return statement.startsWith(QLatin1String(word), Qt::CaseInsensitive);
}

// What the general log shows of each connection, statement by statement.
struct TTransactionLog {
  // A START TRANSACTION that found a transaction of the same connection
  // open, with the statements that transaction had run.
  QStringList Overlaps;
  // Writes that a START TRANSACTION (not their own COMMIT) committed, and
  // writes sent outside any transaction (committed by autocommit).
  QStringList ImplicitlyCommitted;
  // Every statement, in the order sent.
  QStringList Statements;

  explicit TTransactionLog(const QList<QStringList>& rows) {
    struct TOpen {
      bool InTransaction = false;
      QStringList Since, Writes;
    };
    std::map<QString, TOpen> connections;
    for (const QStringList& row : rows) {
      if (row.size() < 3 || row[1] != "Query") continue;
      TOpen& c = connections[row[0]];
      for (const QString& s : SplitStatements(row[2])) {
        Statements << s;
        if (Starts(s, "START TRANSACTION") || Starts(s, "BEGIN")) {
          if (c.InTransaction) {
            Overlaps << "connection " + row[0] + ": " + c.Since.join(" | ");
            for (const QString& w : c.Writes)
              ImplicitlyCommitted << "connection " + row[0] + ": " + w;
          }
          c = TOpen{true, {s}, {}};
        } else if (Starts(s, "COMMIT") || Starts(s, "ROLLBACK")) {
          c = TOpen{};
        } else {
          const bool write = Starts(s, "insert") || Starts(s, "update") ||
                             Starts(s, "delete") || Starts(s, "replace");
          if (c.InTransaction) {
            c.Since << s;
            if (write) c.Writes << s;
          } else if (write) {
            ImplicitlyCommitted << "connection " + row[0] + " (autocommit): " + s;
          }
        }
      }
    }
  }

  int Count(const QString& pattern) const {
    return int(Statements.filter(QRegularExpression(pattern,
                                                    QRegularExpression::CaseInsensitiveOption))
                   .size());
  }
};

class TTransactionsTest : public TOnlineWindowTest {
 protected:
  void SetUp() override {
    TOnlineWindowTest::SetUp();
    TTestDbConnection erp("newcrm");
    // Machine 305 is in the ERP only: the registry load adds it. Its card
    // has a member the dictionary lacks: the look-up registers it.
    erp.Exec("INSERT INTO ct_machine (number, type, technology, up_nian, down_nian) VALUES "
             "('305', 'WF288', 61, 1, 2)");
    erp.Exec("INSERT INTO ct_technology (id, number, spec, batch_num, updated_at, author, "
             "parameters_json) VALUES (61, 'GY-061', '20D/50D', 'K6100', 1, 'a', "
             "'{\"p302\":\"0\",\"p294\":\"1\",\"p_txn_check\":\"x\"}')");
    Root.Exec("SET GLOBAL general_log = OFF");
    Root.Exec("SET GLOBAL log_output = 'TABLE'");
    Root.Exec("TRUNCATE TABLE mysql.general_log");
    Root.Exec("SET GLOBAL general_log = ON");
  }
  void TearDown() override {
    Root.Exec("SET GLOBAL general_log = OFF");
    TOnlineWindowTest::TearDown();
  }
  // The log so far; this test's own connection is left out.
  TTransactionLog Log() {
    const QString own = Root.Scalar("SELECT CONNECTION_ID()");
    return TTransactionLog(Root.Rows(
        "SELECT thread_id, command_type, CONVERT(argument USING utf8mb4) FROM mysql.general_log "
        "WHERE thread_id <> " + own));
  }

  TTestDbConnection Root{QStringLiteral("mysql")};
};

TEST_F(TTransactionsTest, NoTransactionEndsAnotherOnTheServer) {
  ShowAndConnect();
  TypeAndEnter(W->leBFMachineNum, "305");
  ASSERT_EQ(W->leCyNo->text(), "K6100") << S(FUi.Errors.join('|'));
  TypeAndEnter(W->leBFMachineNum, "12");
  ASSERT_EQ(W->leCyNo->text(), "K1234") << S(FUi.Errors.join('|'));
  const TTransactionLog log = Log();
  // What the test is about happened.
  ASSERT_EQ(log.Count("^insert into machines"), 1) << "the registry load added machine 305";
  ASSERT_GE(log.Count("^insert into db_dict.*p_txn_check"), 1) << "the card's new code registered";
  ASSERT_EQ(log.Count("from ct_machine where number="), 2);
  EXPECT_TRUE(log.Overlaps.isEmpty()) << S(log.Overlaps.join('\n'));
  EXPECT_TRUE(log.ImplicitlyCommitted.isEmpty()) << S(log.ImplicitlyCommitted.join('\n'));
}

// Enter looks the machine up, and the focus leaving the box afterwards is
// editing done again: with the number and everything the look-up filled
// unchanged, the second look-up would give the same and is not sent. A
// number or an entry changed since is looked up (and filled) again.
struct TRepeatCase {
  const char* Name;
  std::function<void(TfmMain* w)> Between;  // after Enter, before the focus leaves
  int LookUps;
};
void PrintTo(const TRepeatCase& c, std::ostream* os) { *os << c.Name; }

class TRepeatedLookUpTest : public TTransactionsTest,
                            public ::testing::WithParamInterface<TRepeatCase> {};

TEST_P(TRepeatedLookUpTest, FocusLeavingAfterEnter) {
  ShowAndConnect();
  Root.Exec("TRUNCATE TABLE mysql.general_log");
  W->leBFMachineNum->setFocus();
  TypeAndEnter(W->leBFMachineNum, "12");
  ASSERT_EQ(W->leCyNo->text(), "K1234");
  GetParam().Between(W);
  W->leBFMachineNum->setFocus();
  QTest::keyClick(W->leBFMachineNum, Qt::Key_Tab);
  EXPECT_FALSE(W->leBFMachineNum->hasFocus());
  EXPECT_EQ(Log().Count("from ct_machine where number="), GetParam().LookUps);
  EXPECT_EQ(W->seEndJ->value(), 9) << "the page shows the whole machine";
  EXPECT_EQ(W->lbxSpindleNum->count(), 288);
}

const TRepeatCase GRepeatCases[] = {
    {"nothing_changed", [](TfmMain*) {}, 1},
    {"the_number_changed_and_back",
     [](TfmMain* w) {
       w->leBFMachineNum->setFocus();
       QTest::keyClick(w->leBFMachineNum, Qt::Key_Backspace);
       QTest::keyClick(w->leBFMachineNum, Qt::Key_2);
     },
     1},
    {"an_entry_the_look_up_fills_changed",
     [](TfmMain* w) {
       w->seEndJ->setValue(3);
     },
     2},
    {"the_batch_typed_over",
     [](TfmMain* w) {
       w->leCyNo->setFocus();
       QTest::keyClicks(w->leCyNo, "X");
     },
     2},
};

INSTANTIATE_TEST_SUITE_P(Cases, TRepeatedLookUpTest, ::testing::ValuesIn(GRepeatCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
