// What a covering-machine look-up costs in statements and in wall time, cold
// and with its card cached, how long building a card with 300 JSON members
// takes, and how long the first look-up of cards with 300 and 5000 members
// the dictionary lacks takes with their registrations.
//
//   lookup_statements [TESTDB_DIR [ROUNDS]]
//
// Uses the private MariaDB server of scripts/testdb.sh in TESTDB_DIR (default
// <build>/testdb-bench; started when not running, stopped again at the end
// if this program started it). Its databases are recreated from db/schema.
// Prints one line per figure: name TAB value. The look-up times are medians
// of ROUNDS look-ups (default 21) on the loopback connection.
//
// Then the same across a slow link (TDelayProxy: 50 ms each way, 4 Mbit/s)
// in front of the server: the program's start until connected (startup_ours
// beside this program, the real start-up with detection, the connects and the
// steps after them), a cold and a cached look-up, each with its round trips
// as the link sees them (the times a client spoke after its server; several
// statements sent together count once) and its connects, and a look-up of a
// card edited in the ERP since it was cached. The
// start's ratio compares its time with what its round trips cannot avoid:
// each connect as long as a bare one across the link, and one round trip for
// each answer the start must wait for before the next step (the detection's
// reads, the ERP settings, the published version, the pick lists, the
// workroom list).
#include "bench/delay_proxy.h"
#include "db/data_module.h"
#include "db/sql_connection.h"
#include "production/bf_machines.h"
#include "production/erp_cfg.h"
#include "production/machine_state.h"
#include "production/production_caches.h"
#include "production/tech_card.h"
#include "production/tech_card_param_defs.h"
#include "production/tech_cards.h"
#include "services/errors.h"
#include "services/site_settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace {

void Figure(const char* name, const QString& value) {
  std::printf("%s\t%s\n", name, value.toUtf8().constData());
  std::fflush(stdout);
}

bool RunScript(const QStringList& args, const QByteArray& input = QByteArray(),
               const QString& program = QStringLiteral(QINGHE_SOURCE_DIR "/scripts/testdb.sh")) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  if (!p.waitForStarted()) return false;
  p.write(input);
  p.closeWriteChannel();
  return p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Execute events of all connections, counted while Counting is set.
struct TStatementCounter {
  std::mutex Mutex;
  QStringList Statements;
  void Add(const QString& text) {
    const QString marker = QStringLiteral(": [Execute] ");
    qsizetype p = text.indexOf(marker);
    if (p < 0) return;
    std::lock_guard lock(Mutex);
    Statements << text.mid(p + marker.size());
  }
  int Take(QStringList* texts = nullptr) {
    std::lock_guard lock(Mutex);
    int n = int(Statements.size());
    if (texts) *texts = Statements;
    Statements.clear();
    return n;
  }
};

void Exec(const QString& sql, bool erp = false) {
  auto q = erp ? fmDM->NewErpQuery() : fmDM->NewAppQuery();
  q->SetSQL(sql);
  q->ExecSQL();
}

QString CardJson(int members, int firstCode) {
  QString json = QStringLiteral("{\"p294\":\"1\",\"p300\":\"2\",\"p303\":\"A\",\"p304\":\"b\"");
  for (int i = 0; i < members - 4; ++i)
    json += QStringLiteral(",\"p%1\":\"value %1\"").arg(firstCode + i);
  return json + '}';
}

// The look-up of the covered-yarn page: machine, its state with its card's
// version, the card (from the cache while that version is the cached one).
void CoveringMachineLookup(const QString& number) {
  TBFMachine* m = BFMachines().FindByNum("BF" + number);
  if (!m) throw EQingheError("machine not found");
  const std::optional<TMachineState> state = ReadMachineState(number);
  if (!state) throw EQingheError("no ct_machine row");
  if (!CurrentCardOf(*state)) throw EQingheError("no card");
}

double MedianMicroseconds(std::vector<qint64>& ns) {
  std::sort(ns.begin(), ns.end());
  return double(ns[ns.size() / 2]) / 1000.0;
}

// The median wall time in ms of Rounds calls of LookUp(round).
template <typename F>
QString MedianMs(int rounds, F&& lookUp) {
  std::vector<qint64> ns;
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer t;
    t.start();
    lookUp(r);
    ns.push_back(t.nsecsElapsed());
  }
  return QString::number(MedianMicroseconds(ns) / 1000.0, 'f', 3);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1])
                               : QStringLiteral(QINGHE_BINARY_DIR "/testdb-bench");
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  const bool started = !QFile::exists(dir + "/site.ini");
  if (!RunScript({"start", dir})) {
    std::fprintf(stderr, "lookup_statements: the test server could not be started\n");
    return 1;
  }
  int rc = 0;
  try {
    QByteArray schema;
    for (const char* db : {"vlk_work", "newcrm", "vlk_wh_info"}) {
      QFile f(QStringLiteral(QINGHE_SOURCE_DIR "/db/schema/%1.sql").arg(QLatin1String(db)));
      if (!f.open(QIODevice::ReadOnly)) throw EQingheError("missing schema " + f.fileName());
      schema += QByteArray("DROP DATABASE IF EXISTS `") + db + "`;\n" + f.readAll() + "\n";
    }
    if (!RunScript({"--defaults-file=" + dir + "/client.cnf"}, schema, "mariadb"))
      throw EQingheError("schema load failed");

    const TSiteSettings site = TSiteSettings::LoadFile(dir + "/site.ini");
    TfmDM dm;
    fmDM = &dm;
    TStatementCounter counter;
    dm.DebugLogSink = [&counter](const QString& text) { counter.Add(text); };
    dm.AppDB.HostName = "127.0.0.1";
    dm.AppDB.Port = site.DirectoryPort;
    dm.AppDB.UserName = "root";
    dm.AppDB.Password = site.ServerPassword;
    dm.AppDB.DatabaseName = "vlk_work";

    // A small factory: 40 machines in machines, their ERP rows, a card each.
    dm.AppDB.Open();
    const QStringList erp = {"SERVER=127.0.0.1", "PORT=" + QString::number(site.DirectoryPort),
                             "USER=vlkadm", "PASSWORD=" + site.DirectoryPassword, "NAME=newcrm"};
    for (const QString& kv : erp) {
      auto q = dm.NewAppQuery();
      q->SetSQL("insert into global_cfg(SKey, SVal) values(:k, :v)");
      q->ParamByName("k").SetAsString("ERPDB." + kv.section('=', 0, 0));
      q->ParamByName("v").SetAsString(kv.section('=', 1));
      q->ExecSQL();
    }
    dm.ErpDB.Open();
    for (const char* col : {"id", "number", "spec", "batch_num", "updated_at", "author"})
      Exec(QStringLiteral("insert into db_dict(table_name, field_name, data_type, ord) "
                          "values('ct_technology', '%1', '文字', 1)")
               .arg(QLatin1String(col)));
    for (int i = 0; i < 40; ++i) {
      const int num = 101 + i;
      Exec(QStringLiteral("insert into machines(machine_num, machine_class, machine_position, "
                          "j_attr) values('BF%1', '包覆机', '一车间', '{\"spindle_count\":\"288\"}')")
               .arg(num));
      Exec(QStringLiteral("insert into ct_machine(number, type, technology, up_nian, down_nian) "
                          "values('%1', 'WF288', %2, 1, 2)")
               .arg(num)
               .arg(1000 + i),
           true);
      for (int code = 0; code < 30; ++code)
        Exec(QStringLiteral("insert into db_dict(table_name, field_name, data_type, ord) "
                            "values('ct_technology', 'parameters_json.p%1', '文字', %2)")
                 .arg(5000 + i * 30 + code)
                 .arg(code),
             false);
      Exec(QStringLiteral("insert into ct_technology(id, number, spec, batch_num, updated_at, "
                          "parameters_json) values(%1, 'GY%1', '20D/70D', 'K%1', 1700000000, '%2')")
               .arg(1000 + i)
               .arg(CardJson(34, 5000 + i * 30)),
           true);
    }
    Exec("insert into ct_config(name, value) values('原料类型', 'A|锦纶6'), "
         "('原料特性', 'b|半光')",
         true);
    counter.Take();

    // 1. Statements of one covering-machine look-up. Every statement counts
    // (each query starts its own transaction); "queries" leaves the
    // START TRANSACTION statements out.
    QStringList texts;
    auto report = [&](const char* name) {
      const int all = counter.Take(&texts);
      const qsizetype starts = texts.filter(QRegularExpression("^START TRANSACTION")).size();
      Figure(QByteArray(name).append("_statements").constData(), QString::number(all));
      Figure(QByteArray(name).append("_queries").constData(), QString::number(all - starts));
      Figure(QByteArray(name).append("_card_queries").constData(),
             // The card's own statements (the machine's reads its version
             // in a subquery, "from ct_technology t").
             QString::number(texts.filter("from ct_technology where").size()));
      Figure(QByteArray(name).append("_dict_inserts").constData(),
             QString::number(texts.filter("insert into db_dict").size()));
      if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        for (const QString& s : texts) std::fprintf(stderr, "  %s\n", qPrintable(s));
    };
    CoveringMachineLookup("101");
    report("lookup_cold");
    CoveringMachineLookup("101");
    report("lookup_card_cached");
    CoveringMachineLookup("102");
    report("lookup_other_card_caches_warm");

    // 2. Building a card of 300 JSON members from its row (no database).
    TErpConfig types(QStringLiteral("原料类型")), traits(QStringLiteral("原料特性"));
    types.SetText("A|锦纶6");
    traits.SetText("b|半光");
    TMaterialLists lists{[&]() -> const TErpConfig& { return types; },
                         [&]() -> const TErpConfig& { return traits; }};
    const TCardRow row = {{"id", "1"},           {"number", "GY1"},
                          {"spec", "20D/70D"},   {"batch_num", "K1"},
                          {"updated_at", "1700000000"}, {"author", "a"},
                          {"parameters_json", CardJson(300, 1)}};
    {
      std::vector<qint64> firstBuild, again;
      for (int round = 0; round < 51; ++round) {
        TTechCardParamDefs defs;  // every member undefined: 300 new definitions
        QElapsedTimer t;
        t.start();
        TTechCard first(row, defs, lists);
        firstBuild.push_back(t.nsecsElapsed());
        t.restart();
        TTechCard second(row, defs, lists);  // all defined now
        again.push_back(t.nsecsElapsed());
      }
      Figure("card_build_300_members_new_codes_us", QString::number(MedianMicroseconds(firstBuild), 'f', 1));
      Figure("card_build_300_members_defined_us", QString::number(MedianMicroseconds(again), 'f', 1));
    }

    // 3. The same card through the collection: one query and 300 db_dict inserts.
    Exec(QStringLiteral("insert into ct_technology(id, number, spec, batch_num, updated_at, "
                        "parameters_json) values(9000, 'GY9000', '20D/70D', 'K9000', 1700000000, '%1')")
             .arg(CardJson(300, 90000)),
         true);
    counter.Take();
    QElapsedTimer t;
    t.start();
    TechCards().FindById(9000);
    Figure("card_load_300_new_members_db_ms", QString::number(t.nsecsElapsed() / 1e6, 'f', 1));
    Figure("card_load_300_new_members_statements", QString::number(counter.Take()));

    // 3b. A card with 5000 members the dictionary lacks: what the operator
    // waits for when such a card is looked up the first time.
    Exec(QStringLiteral(
             "insert into ct_technology(id, number, spec, batch_num, updated_at, "
             "parameters_json) values(9001, 'GY9001', '20D/70D', 'K9001', 1700000000, '%1')")
             .arg(CardJson(5000, 200000)),
         true);
    counter.Take();
    t.restart();
    TechCards().FindById(9001);
    Figure("card_load_5000_new_members_db_ms", QString::number(t.nsecsElapsed() / 1e6, 'f', 1));
    Figure("card_load_5000_new_members_statements", QString::number(counter.Take()));

    // 4. The wall time of the look-ups of 1. Cold: every cache empty
    // (registry, code definitions, cards), as the first look-up when the
    // preload after connecting has not run. Other card: registry and
    // definitions loaded, the machine's card not yet (machines 103 on, each
    // once: the operator's first look-up of a machine). Cached: the same
    // machine again. Done last: after the caches reload, the db_dict inserts
    // of 3. cost several times more (they no longer land in the transaction
    // the first inserts opened).
    Figure("lookup_cold_ms", MedianMs(rounds, [](int) {
             ResetProductionCachesForTest();
             CoveringMachineLookup("101");
           }));
    CoveringMachineLookup("102");
    Figure("lookup_other_card_caches_warm_ms", MedianMs(std::min(rounds, 38), [](int r) {
             CoveringMachineLookup(QString::number(103 + r));
           }));
    Figure("lookup_card_cached_ms",
           MedianMs(rounds, [](int) { CoveringMachineLookup("101"); }));
    counter.Take();
    dm.AppDBTran.Commit();

    // 5. Across a slow link.
    const std::chrono::milliseconds oneWay(50);
    TDelayProxy link(uint16_t(site.DirectoryPort), oneWay, 4000000 / 8);
    const QString viaLink = QString::number(link.Port());
    Exec("update global_cfg set SVal='" + viaLink + "' where SKey='ERPDB.PORT'");
    Exec("insert into vlk_wh_info.wh_conn(wh_name, srv_name, srv_addr, port, lan_ip, lan_port, "
         "uid, pswd, db_name, ord) values('总部', 'bench', '127.0.0.1', " + viaLink +
         ", '127.0.0.1', " + viaLink + ", 'root', '', 'vlk_work', 1)");
    dm.ErpDB.Close();
    dm.AppDB.Close();
    dm.AppDB.Port = link.Port();
    {
      // A bare connect across the link: what each connect of the start costs
      // at least.
      TSqlConnection bare;
      bare.AssignSettings(dm.AppDB);
      bare.BeforeConnect = nullptr;
      std::vector<qint64> ns;
      for (int r = 0; r < 5; ++r) {
        QElapsedTimer t;
        t.start();
        bare.Open();
        ns.push_back(t.nsecsElapsed());
        bare.Close();
      }
      const double connectMs = MedianMicroseconds(ns) / 1000.0;
      Figure("slow_link_bare_connect_ms", QString::number(connectMs, 'f', 1));

      // The start, as the program makes it, several times: the median.
      QFile siteIn(dir + "/site.ini");
      if (!siteIn.open(QIODevice::ReadOnly)) throw EQingheError("no site.ini");
      QString siteText = QString::fromUtf8(siteIn.readAll());
      siteText.replace(QRegularExpression("(?m)^port=\\d+$"), "port=" + viaLink);
      siteText.replace(QRegularExpression("(?m)^(known[12]_local=127\\.0\\.0\\.1):\\d+$"),
                       "\\1:" + viaLink);
      siteText += "\n[client]\ntimeout=30\n";
      const QString slowSite = dir + "/site-slow-link.ini";
      {
        QFile out(slowSite);
        if (!out.open(QIODevice::WriteOnly)) throw EQingheError("cannot write " + slowSite);
        out.write(siteText.toUtf8());
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
      }
      std::vector<double> startMs;
      int64_t trips = 0;
      int connects = 0;
      for (int r = 0; r < 3; ++r) {
        const int64_t turnsBefore = link.Turns();
        const int acceptedBefore = link.Accepted();
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QINGHE_SITE_CONFIG", slowSite);
        env.insert("XDG_DATA_HOME", dir + "/probe-data");
        env.insert("QINGHE_BENCH_UNTIL", "connected");
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(QINGHE_BINARY_DIR "/bench/startup_ours"), {});
        if (!probe.waitForFinished(180000)) throw EQingheError("startup_ours did not end");
        const QStringList f = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split('\t');
        if (f.size() < 2 || f[0] != "connected")
          throw EQingheError("startup_ours: " + f.join(' '));
        startMs.push_back(f[1].toDouble());
        // Until the probe ended: its after-connect step may have begun.
        trips = link.Turns() - turnsBefore;
        connects = link.Accepted() - acceptedBefore;
      }
      std::sort(startMs.begin(), startMs.end());
      const double rtt = 2.0 * double(oneWay.count());
      // The answers the start waits for one after the other: the detection's
      // own address and list, the ERP settings, the published version, the
      // pick lists, the workroom list.
      const int answers = 5;
      const double unavoidable = connects * connectMs + answers * rtt;
      Figure("slow_link_start_to_connected_ms", QString::number(startMs[1], 'f', 0));
      Figure("slow_link_start_round_trips", QString::number(trips));
      Figure("slow_link_start_connects", QString::number(connects));
      Figure("slow_link_start_unavoidable_ms", QString::number(unavoidable, 'f', 0));
      Figure("slow_link_start_ratio_to_unavoidable",
             QString::number(startMs[1] / unavoidable, 'f', 2));
    }
    // Look-ups across the link: the connections opened first (their connect
    // is the start's), then cold and cached, once each (every one takes a
    // tenth of a second per round trip).
    dm.AppDB.Open();
    dm.ErpDB.Open();
    auto slowLookUp = [&](const char* name, bool cold) {
      if (cold) ResetProductionCachesForTest();
      counter.Take();
      const int64_t turns = link.Turns();
      const int accepted = link.Accepted();
      QElapsedTimer t;
      t.start();
      CoveringMachineLookup("101");
      const QByteArray figure = QByteArray("slow_link_").append(name);
      Figure((figure + "_ms").constData(), QString::number(t.nsecsElapsed() / 1e6, 'f', 0));
      Figure((figure + "_statements").constData(), QString::number(counter.Take()));
      Figure((figure + "_round_trips").constData(), QString::number(link.Turns() - turns));
      Figure((figure + "_connects").constData(), QString::number(link.Accepted() - accepted));
    };
    // Cold as the operator meets it: the pick lists were read once connected.
    ResetProductionCachesForTest();
    RawMaterialTypes();
    ResetBFMachinesForTest();
    slowLookUp("lookup_cold_lists_read", false);
    slowLookUp("lookup_cold_every_cache_empty", true);
    slowLookUp("lookup_card_cached", false);
    // The card edited in the ERP since: its version read with the machine's
    // state, the card itself once more.
    Exec("update ct_technology set updated_at=updated_at+1 where id=1000", true);
    slowLookUp("lookup_card_changed", false);
    dm.AppDBTran.Commit();
    ResetProductionCachesForTest();
    fmDM = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lookup_statements: %s\n", ErrorText(e).toUtf8().constData());
    rc = 1;
  }
  if (started) RunScript({"stop", dir});
  return rc;
}
