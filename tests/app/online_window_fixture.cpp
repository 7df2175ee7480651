/*
 * Runs the whole program against test databases filled with a small, fixed set of machines and
 * technologies. SetUp writes the rows before any program exists; a test then calls ShowAndConnect,
 * which creates the program, shows its window and waits until connecting and preloading are over.
 * TearDown destroys the program first, then clears what outlives it: the production caches and a
 * schema the test has damaged.
 */
#include "tests/app/online_window_fixture.h"

#include "app/controls.h"
#include "db/data_module.h"
#include "production/production_caches.h"
#include "services/run_log.h"

#include <QFile>
#include <QTest>

void TOnlineWindowTest::SetUp() {
  TDbTest::SetUp();
  ResetProductionCachesForTest();
  WriteErpSettings();
  TTestDbConnection work("vlk_work");
  // The single arg call fills both %1 marks, so port and lan_port are the same test server.
  work.Exec(QString("INSERT INTO vlk_wh_info.wh_conn (wh_name, srv_name, srv_addr, port, lan_ip, "
                    "lan_port, uid, pswd, db_name, ord) VALUES ('总部', 'test', '127.0.0.1', %1, "
                    "'127.0.0.1', %1, 'root', '', 'vlk_work', 1)")
                .arg(TestServer().Port));
  // disp_ord differs from the order of the numbers: sorted by it, the machines run DT1, BF13,
  // BF12, BF14.
  work.Exec(
      "INSERT INTO machines (machine_num, disp_ord, machine_class, machine_position, "
      "machine_model, j_attr) VALUES "
      "('BF12', 2, '包覆机', '总部.包覆一部.二车间', '伟峰', '{\"spindle_count\":\"288\"}'),"
      "('BF13', 1, '包覆机', '总部.包覆一部.一车间', '伟峰', '{\"spindle_count\":\"312\"}'),"
      "('BF14', 3, '包覆机', '总部.包覆一部.二车间', '伟峰', '{\"spindle_count\":\"256\"}'),"
      "('DT1', 0, '倒筒机', '倒筒车间', '村田', '{\"spindle_count\":\"60\"}')");
  TTestDbConnection erp("newcrm");
  // Machine 14 points to technology 404, which has no row among those inserted below.
  erp.Exec(
      "INSERT INTO ct_machine (number, type, technology, up_nian, down_nian) VALUES "
      "('12', 'WF288', 57, 1, 2), ('13', 'MG312', 58, 1, 1), ('14', 'WF256', 404, 1, 2)");
  erp.Exec(
      "INSERT INTO ct_technology (id, number, spec, batch_num, updated_at, author, "
      "parameters_json) VALUES "
      "(57, 'GY-057', '20D/70D', 'K1234', 1, 'a', "
      "'{\"p302\":\"0\",\"p294\":\"1\",\"p303\":\"BG\",\"p304\":\"YG\"}'),"
      "(58, 'GY-058', '30D/75D', 'T2001', 1, 'a', "
      "'{\"p302\":\"1\",\"p303\":\"DG\",\"p304\":\"WG\",\"p305\":\"BG\"}'),"
      "(59, 'GY-059', '40D/140D', 'K3002', 1, 'a', '{\"p300\":\"2\",\"p305\":\"DG\"}'),"
      "(60, 'GY-060', '15D/40D', 'T4004', 1, 'a', '{\"p294\":\"1\",\"p300\":\"2\"}')");
  // One list ends with a line break and the other does not, so both forms of stored text are
  // covered.
  erp.Exec(
      "INSERT INTO ct_config (name, value) VALUES "
      "('原料类型', 'BG|半光\r\nDG|大有光\r\n'), ('原料特性', 'YG|有光\r\nWG|无光')");
  UseTestSiteSettings();
}

void TOnlineWindowTest::TearDown() {
  // Must come before the caches are reset, or the thread could still be using them.
  P.reset();  // waits for the connecting thread
  W = nullptr;
  ResetProductionCachesForTest();
  if (FSchemaBroken) LoadTestSchema();
}

void TOnlineWindowTest::DropErpTable(const QString& table) {
  // Set before the drop, so the schema is loaded again even if the statement fails halfway.
  FSchemaBroken = true;
  TTestDbConnection erp("newcrm");
  erp.Exec("DROP TABLE " + table);
}

void TOnlineWindowTest::Create() {
  P = std::make_unique<TProgram>();
  W = &P->MainWindow();
}

void TOnlineWindowTest::ShowAndConnect(const QString& earlyMachine) {
  Create();
  // Typed before the window is shown, so the text is already there when the connection completes.
  if (!earlyMachine.isEmpty()) W->leBFMachineNum->setText(earlyMachine);
  W->show();
  // A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
  // failure itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return W->ConnectAttemptDone(); }, 20000))
      << FUi.Errors.join("; ").toStdString();
  ASSERT_TRUE(W->AppDbConnected()) << FUi.Errors.join("; ").toStdString();
  // The preload on the connecting thread is finished too, so a test that
  // changes the tables does not race it.
  ASSERT_TRUE(QTest::qWaitFor([] { return !fmDM->ConnectingThreadRunning(); }, 20000));
}

QString TOnlineWindowTest::RunLogText() const {
  QFile f(RunLog()->FileName());
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
