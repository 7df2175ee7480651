/*
 * Reads the ERP's code lists from ct_config and looks up display names in them. A list loaded on
 * its own runs one query in Load, while the two raw-material lists are filled by one shared
 * statement; both paths end in SetText, which replaces the lines. The raw-material pair lives in
 * one create-once holder, so the first request for either list loads both.
 */
#include "production/erp_cfg.h"

#include "db/data_module.h"
#include "db/create_once.h"
#include "services/text_lines.h"

TErpConfig::TErpConfig(const QString& cfgName) : FCfgName(cfgName) {}

std::unique_ptr<TErpConfig> TErpConfig::Create(const QString& cfgName) {
  auto list = std::make_unique<TErpConfig>(cfgName);
  list->Load();
  return list;
}

void TErpConfig::Load() {
  // Cleared before the query, so a missing row or a database error leaves the list empty instead
  // of stale.
  FLines.clear();
  auto q = fmDM->NewErpQuery();
  q->SetSQL(QStringLiteral("select value from ct_config where `name`=:cfg_name"));
  q->ParamByName(QStringLiteral("cfg_name")).SetAsString(FCfgName);
  q->Open();
  if (!q->IsEmpty()) SetText(q->FieldByName(QStringLiteral("value")).AsString());
}

void TErpConfig::SetText(const QString& value) { FLines = SplitTextLines(value); }

QString TErpConfig::DisplayName(const QString& line) {
  qsizetype p = line.indexOf(Separator);
  // Only the first separator splits: "A1|Red|x" gives "Red|x". Without one, p is -1 and the whole
  // line comes back.
  return p < 0 ? line : line.mid(p + 1);
}

QString TErpConfig::ReadValue(const QString& code) const {
  int i = IndexOfName(FLines, code, Separator);
  return i < 0 ? QString() : ValueOfLine(FLines.at(i), Separator);
}

QString TErpConfig::ValuesText() const {
  QStringList names;
  names.reserve(FLines.size());
  for (const QString& line : FLines) names.append(DisplayName(line));
  return names.join(QStringLiteral("\r\n"));
}

namespace {
// The two lists are asked for together (the pick lists once connected, the
// sides of a card), so one statement reads both rows.
struct TRawMaterialLists {
  TErpConfig Types{QStringLiteral("原料类型")};
  TErpConfig Traits{QStringLiteral("原料特性")};
  void Load() {
    auto q = fmDM->NewErpQuery();
    q->SetSQL(QStringLiteral(
        "select `name`=:types as for_types, value from ct_config "
        "where `name`=:types or `name`=:traits"));
    q->ParamByName(QStringLiteral("types")).SetAsString(Types.CfgName());
    q->ParamByName(QStringLiteral("traits")).SetAsString(Traits.CfgName());
    q->Open();
    // The first row of each name, as a statement of its own would give it;
    // the server says which name a row matched, by the column's collation.
    bool typesRead = false, traitsRead = false;
    while (!q->Eof()) {
      // 1 when the row's name matched :types, 0 for the traits row; the where clause lets no other
      // name through.
      const bool forTypes = q->FieldByName(QStringLiteral("for_types")).AsInteger() != 0;
      const QString value = q->FieldByName(QStringLiteral("value")).AsString();
      if (forTypes && !typesRead) {
        Types.SetText(value);
        typesRead = true;
      } else if (!forTypes && !traitsRead) {
        Traits.SetText(value);
        traitsRead = true;
      }
      q->Next();
    }
  }
};
TCreateOnce<TRawMaterialLists> GRawMaterialLists;

TRawMaterialLists& RawMaterialLists() {
  return GRawMaterialLists.Get([] {
    // If Load throws, this local holder is destroyed, so no half-filled pair is handed over.
    auto lists = std::make_unique<TRawMaterialLists>();
    lists->Load();
    return lists;
  });
}
}  // namespace

TErpConfig& RawMaterialTypes() { return RawMaterialLists().Types; }
TErpConfig& RawMaterialTraits() { return RawMaterialLists().Traits; }

void ResetErpConfigsForTest() { GRawMaterialLists.Reset(); }
