// The same promise as test_operator_paths, with the databases: machine
// numbers are looked up and fill the entries, some look-ups wait for a locked
// table while the operator goes on typing (keys, Enter, Ctrl+P, F5), and some
// fail when the table stays locked past the site file's one-second timeout.
// After every step what 打印 sends and what the preview shows must be the
// labels the active page's visible entries define, or nothing and a box.
#include "tests/app/online_window_fixture.h"
#include "tests/app/operator_steps.h"
#include "tests/support/server_faults.h"

#include "db/data_module.h"
#include "production/production_caches.h"
#include "services/site_settings.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace operator_steps;

namespace {

constexpr int kTimeoutSeconds = 1;  // the site file's [client] timeout here

const char* kMachines[] = {"12", "13", "14", "99"};
// Typed while a look-up waits, through the window system, as a keyboard does.
const char* kHeldKeys[] = {"Ctrl+P", "F5", "Ctrl+A 13 Enter", "4", "Enter", "Ctrl+S", "Tab"};

void TypeHeld(QWindow* window, int which) {
  switch (which) {
    case 0:
      QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
      break;
    case 1:
      QTest::keyClick(window, Qt::Key_F5);
      break;
    case 2:
      QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(window, Qt::Key_1);
      QTest::keyClick(window, Qt::Key_3);
      QTest::keyClick(window, Qt::Key_Return);
      break;
    case 3:
      QTest::keyClick(window, Qt::Key_4);
      break;
    case 4:
      QTest::keyClick(window, Qt::Key_Return);
      break;
    case 5:
      QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
      break;
    default:
      QTest::keyClick(window, Qt::Key_Tab);
      break;
  }
}

// Machine 12, 13, 14 (no card) or 99 (no machine) typed and Enter pressed;
// the table the look-up reads is free, locked for a moment while keys are
// typed, or locked past the timeout (the look-up fails with its box).
struct LookUp : TStep<LookUp> {
  int Machine = Pick(0, 4);
  int Table = Pick(0, 3);  // 0 free, 1 waits, 2 fails
  std::vector<int> Keys =
      *rc::gen::container<std::vector<int>>(std::size_t(Pick(0, 4)),
                                            rc::gen::resize(rc::kNominalSize, rc::gen::inRange(0, 7)));
  void apply(TModel& m) const override {
    // Keys typed during (or just after) the look-up may change the number
    // after it was taken.
    if (m.Page == 0) m.Taken[0] = Keys.empty();
  }
  void Act(const TModel& m, TDesk& d) const {
    if (m.Page != 0) return;
    TfmMain& w = d.W();
    std::unique_ptr<TTableLock> lock;
    if (Table > 0) lock = std::make_unique<TTableLock>("newcrm", "ct_machine", 30);
    QObject scope;  // ends the timers below with this step
    bool typed = false;
    auto type = [&] {
      if (typed) return;
      typed = true;
      for (int k : Keys) TypeHeld(w.windowHandle(), k);
    };
    QTimer::singleShot(150, &scope, type);
    if (Table == 1) QTimer::singleShot(300, &scope, [&lock] { lock->Release(); });
    TypeAndEnter(w.leBFMachineNum, QString::fromLatin1(kMachines[Machine]));
    if (lock) lock->Release();
    type();  // a look-up that did not wait: typed after it
    // What was held is handed on once the look-up is over.
    QTest::qWait(Keys.empty() ? 0 : 400);
  }
  void show(std::ostream& os) const override {
    static const char* tables[] = {"", ", its table locked for a moment",
                                   ", its table locked past the timeout"};
    os << "look up machine " << kMachines[Machine] << tables[Table];
    if (!Keys.empty()) {
      os << ", typing during it:";
      for (int k : Keys) os << " [" << kHeldKeys[k] << "]";
    }
  }
};

class OnlineOperatorPaths : public TOnlineWindowTest {
 protected:
  void SetUp() override {
    TOnlineWindowTest::SetUp();
    const QString site = WriteChangedSite(TestTempDir() + "/site-operator-paths.ini",
                                          {0, QString(), 3, kTimeoutSeconds, 15});
    qputenv("QINGHE_SITE_CONFIG", site.toUtf8());
    ReloadSiteSettings();
  }
  // A new program on the databases, connected, for each sequence.
  void Reconnect() {
    P.reset();
    W = nullptr;
    ResetProductionCachesForTest();
    FUi.Clear();
    ShowAndConnect();
  }
};

}  // namespace

TEST_F(OnlineOperatorPaths, WhatIsPrintedIsWhatTheActivePageDefines) {
  // A tenth of the offline property's steps: each sequence connects anew,
  // and look-ups wait and fail.
  EXPECT_TRUE((CheckOperatorPaths<SwitchPage, TypeNumber, ClickPageControl, SetSpin, Entry,
                                  ToggleContent, Select, FillPage, LookUp, LookUp, LookUp>(
      "the print is the active page's, with look-ups", StepsWanted(2500) / 10, 30, 12,
      [this](auto sequence) {
        Reconnect();
        RC_ASSERT(W != nullptr);
        TDesk desk(*W, FUi);
        sequence(desk);
      })))
      << "the shrunk sequence is printed above";
}
