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
TCreateOnce<TErpConfig> GRawMaterialTypes;
TCreateOnce<TErpConfig> GRawMaterialTraits;
}  // namespace

TErpConfig& RawMaterialTypes() {
  return GRawMaterialTypes.Get([] { return TErpConfig::Create(QStringLiteral("原料类型")); });
}
TErpConfig& RawMaterialTraits() {
  return GRawMaterialTraits.Get([] { return TErpConfig::Create(QStringLiteral("原料特性")); });
}

void ResetErpConfigsForTest() {
  GRawMaterialTypes.Reset();
  GRawMaterialTraits.Reset();
}
