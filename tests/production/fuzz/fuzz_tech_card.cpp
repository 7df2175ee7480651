// libFuzzer target: a technology card built from a row whose parameters_json
// (and time and id columns) are arbitrary bytes. Any outcome but a card or
// one of the program's own errors is a finding.
#include "production/erp_cfg.h"
#include "production/tech_card.h"
#include "production/tech_card_param_defs.h"
#include "services/errors.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is "json \x01 updated_at \x01 id"; missing parts are defaults.
  QList<QByteArray> parts =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)).split('\x01');
  auto part = [&](int i, const char* def) {
    return i < parts.size() ? QString::fromUtf8(parts[i]) : QString::fromLatin1(def);
  };
  TCardRow row = {{"id", part(2, "57")},          {"number", "GY-57"},
                  {"spec", "20D/70D"},            {"batch_num", "K1234"},
                  {"updated_at", part(1, "1700000000")}, {"author", "a"},
                  {"parameters_json", part(0, "{}")}};

  static TErpConfig types(QStringLiteral("原料类型"));
  static TErpConfig traits(QStringLiteral("原料特性"));
  static bool listsSet = [] {
    types.SetText("A|锦纶6\r\nB|锦纶66\r\n|空");
    traits.SetText("b|半光\nf|全光");
    return true;
  }();
  (void)listsSet;
  TMaterialLists lists{[]() -> const TErpConfig& { return types; },
                       []() -> const TErpConfig& { return traits; }};

  TTechCardParamDefs defs;
  defs.AddFromDict(1, "parameters_json.p27", "", "", "", false);
  int registered = 0;
  defs.SetRegisterCodes([&](const QStringList& codes) {
    registered += int(codes.size());
    // Every registered code must be found again at once.
    for (const QString& code : codes)
      if (!defs.Find(code)) __builtin_trap();
  });
  try {
    TTechCard card(row, defs, lists);
    defs.RegisterPendingCodes();
    // What the window relies on.
    if (card.IsSingleTwist() && card.HasYarn(0) == card.HasYarn(1)) __builtin_trap();
    if (card.NoTwist && !(card.HasYarn(0) && card.HasYarn(1))) __builtin_trap();
    for (size_t i = 1; i < card.Params.size(); ++i)
      if (card.Params[i - 1]->Def->Ord > card.Params[i]->Def->Ord) __builtin_trap();
    // A second card of the same row registers nothing new.
    int before = registered;
    TTechCard again(row, defs, lists);
    defs.RegisterPendingCodes();
    if (registered != before) __builtin_trap();
  } catch (const EQingheError&) {
  }
  return 0;
}
