#include "production/bf_machines.h"

#include "db/data_module.h"
#include "db/create_once.h"
#include "db/named_lock.h"
#include "db/sql_connection.h"
#include "db/sql_transaction.h"
#include "db/transaction_query.h"
#include "services/text_convert.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <utility>

namespace {
// A text as a message can show it: control characters (a NUL byte) written
// as \0 or \xNN instead of vanishing or cutting the text short.
QString ShownText(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c.unicode() == 0)
      out += QStringLiteral("\\0");
    else if (c.unicode() < 32 || c.unicode() == 127)
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}
}  // namespace

const QString TBFMachines::MachineClass = QStringLiteral("包覆机");

void TBFMachines::ReadMachines(TSqlTransaction* transaction) {
  FItems.clear();
  auto q = fmDM->NewAppQuery(transaction);
  q->SetSQL(QStringLiteral("select machine_num, machine_position, machine_model, "
                           "machine_spindles from machines where machine_class=:machine_class "
                           "order by machine_num"));
  q->ParamByName(QStringLiteral("machine_class")).SetAsString(MachineClass);
  q->Open();
  while (!q->Eof()) {
    auto m = std::make_unique<TBFMachine>();
    m->MachineNum = q->FieldByName(QStringLiteral("machine_num")).AsString();
    m->MachinePosition = q->FieldByName(QStringLiteral("machine_position")).AsString();
    m->MachineModel = q->FieldByName(QStringLiteral("machine_model")).AsString();
    const TSqlField& spindles = q->FieldByName(QStringLiteral("machine_spindles"));
    m->SpindlesNull = spindles.IsNull();
    m->MachineSpindles = m->SpindlesNull ? 0 : spindles.AsInteger();
    FItems.push_back(std::move(m));
    q->Next();
  }
}

void TBFMachines::Load() {
  ReadMachines(nullptr);
  // The ERP's machines, number and type, in its order.
  std::vector<std::pair<QString, QString>> erp;
  {
    auto q = fmDM->NewErpQuery();
    q->SetSQL(QStringLiteral("select concat('BF', number) as machine_num, type from ct_machine"));
    q->Open();
    while (!q->Eof()) {
      erp.emplace_back(q->FieldByName(QStringLiteral("machine_num")).AsString(),
                       q->FieldByName(QStringLiteral("type")).AsString());
      q->Next();
    }
  }
  const bool missing = std::any_of(erp.begin(), erp.end(),
                                   [this](const auto& row) { return !FindByNum(row.first); });
  if (!missing) return;
  // Desks that start together all find the same machines missing: the
  // check and the inserts run under the server's named lock, on machines
  // read again once the lock is held, so what one desk inserted the next
  // one finds (and its values win), and no machine is inserted twice. Both
  // in one transaction: a connection that fails in between ends it instead
  // of going on without the lock. The lock goes back after the commit.
  TSqlConnection& app = fmDM->CurrentAppDB();
  TNamedLock lock;
  auto tr = NewTransaction(app, TTransactionStart::WithFirstStatement);
  lock.Acquire(app, *tr, QStringLiteral("machines"));
  ReadMachines(tr.get());
  for (const auto& [num, type] : erp)
    // A machine added a row earlier is in the list already: a number the
    // ERP lists twice is inserted once.
    if (!FindByNum(num)) AddFromErp(num, type, tr.get());
  tr->Commit();
  lock.Release();
}

TBFMachine* TBFMachines::FindByNum(const QString& num) const {
  for (const auto& m : FItems)
    if (m->MachineNum == num) return m.get();
  return nullptr;
}

QString TBFMachines::WorkshopOf(const QString& number) {
  static const QString Names[7] = {QStringLiteral("一车间"), QStringLiteral("二车间"),
                                   QStringLiteral("三车间"), QStringLiteral("四车间"),
                                   QStringLiteral("五车间"), QStringLiteral("六车间"),
                                   QStringLiteral("七车间")};
  if (number.size() < 3) return QString();
  char16_t c = number.at(2).unicode();
  return c >= '1' && c <= '7' ? Names[c - '1'] : QString();
}

QString TBFMachines::ModelOf(const QString& type) {
  return type.startsWith(QLatin1String("WF"), Qt::CaseSensitive) ? QStringLiteral("伟峰")
                                                                  : QStringLiteral("曼尼加图");
}

QString TBFMachines::SpindleTextOf(const QString& type) { return type.mid(2, 3); }

QString TBFMachines::SpindleAttrOf(const QString& spindleText) {
  // Written as a JSON string so that whatever the ERP type holds, j_attr
  // stays a JSON object; digits come out as {"spindle_count":"288"}.
  return QStringLiteral("{\"spindle_count\":%1}")
      .arg(QString::fromStdString(nlohmann::json(spindleText.toStdString()).dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

TBFMachine& TBFMachines::AddFromErp(const QString& number, const QString& type,
                                    TSqlTransaction* transaction) {
  const QString workshop = WorkshopOf(number);
  const QString model = ModelOf(type);
  const QString spindles = SpindleTextOf(type);
  {
    auto q = fmDM->NewAppQuery(transaction);
    q->SetSQL(QStringLiteral(
        "insert into machines(machine_num, disp_ord, machine_class, machine_position, "
        "machine_location, machine_model, j_attr, note) values(:machine_num, 0, :machine_class, "
        ":machine_position, '', :machine_model, :j_attr, :note)"));
    q->ParamByName(QStringLiteral("machine_num")).SetAsString(number);
    q->ParamByName(QStringLiteral("machine_class")).SetAsString(MachineClass);
    q->ParamByName(QStringLiteral("machine_position")).SetAsString(workshop);
    q->ParamByName(QStringLiteral("machine_model")).SetAsString(model);
    q->ParamByName(QStringLiteral("j_attr")).SetAsString(SpindleAttrOf(spindles));
    q->ParamByName(QStringLiteral("note")).SetAsString(QStringLiteral("从ERP系统自动添加"));
    q->ExecSQL();
  }
  const std::optional<int32_t> count = DecimalToInt32(spindles);
  // The insert stays (the next load reads the machine from machines, its
  // count unknown; a caller's transaction commits as its end action); the
  // operator is told which machine and which value.
  if (!count)
    throw EConvertError(
        QStringLiteral("ERP机台%1的型号（ct_machine.type）“%2”第3到5个字符“%3”不是锭数，"
                       "机台列表没有读完")
            .arg(number, ShownText(type), ShownText(spindles)));
  auto m = std::make_unique<TBFMachine>();
  m->MachineNum = number;
  m->MachinePosition = workshop;
  m->MachineModel = model;
  m->MachineSpindles = *count;
  FItems.push_back(std::move(m));
  return *FItems.back();
}

namespace {
TCreateOnce<TBFMachines> GBFMachines;

}

TBFMachines& BFMachines() {
  return GBFMachines.Get([] {
    auto list = std::make_unique<TBFMachines>();
    list->Load();
    return list;
  });
}
void ResetBFMachinesForTest() { GBFMachines.Reset(); }

void ListMachinePositions(QStringList& target) {
  target.clear();
  auto q = fmDM->NewAppQuery();
  // Every machine's workshop in display order, each kept where it first
  // comes. DISTINCT cannot do it: MySQL 5.7 and later refuse an order by
  // columns it does not return, and MariaDB sorts each workshop by whichever
  // of its machines it happened to keep.
  q->SetSQL(QStringLiteral("select machine_position from machines where "
                           "machine_class='包覆机' order by disp_ord, machine_num"));
  q->Open();
  QSet<QString> seen;
  while (!q->Eof()) {
    const QString position = q->FieldByName(QStringLiteral("machine_position")).AsString();
    if (!seen.contains(position)) {
      seen.insert(position);
      target.append(position);
    }
    q->Next();
  }
}
