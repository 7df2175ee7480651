/*
 * Reads what a machine runs now and finds the card that belongs to it. ReadMachineState fetches
 * the technology id together with that card's updated_at, and CurrentCardOf hands both to the card
 * cache, so its answer is only as recent as the state it is given.
 */
#include "production/machine_state.h"

#include "db/data_module.h"
#include "production/tech_cards.h"

std::optional<TMachineState> ReadMachineState(const QString& number) {
  std::unique_ptr<TTransactionQuery> q = fmDM->NewErpQuery();
  // A subquery rather than a join: the machine's row comes as it always
  // did, whatever the card table holds.
  q->SetSQL(QStringLiteral(
      "select technology, up_nian, down_nian, (select t.updated_at from ct_technology t "
      "where t.id=ct_machine.technology) as card_updated_at from ct_machine "
      "where number=:machine_num"));
  q->ParamByName(QStringLiteral("machine_num")).SetAsString(number);
  q->Open();
  if (q->IsEmpty()) return std::nullopt;
  // Keeps a NULL twist code apart from a stored 0.
  auto code = [&](const char* name) -> std::optional<int> {
    const TSqlField& f = q->FieldByName(QString::fromLatin1(name));
    if (f.IsNull()) return std::nullopt;
    return f.AsInteger();
  };
  TMachineState state;
  state.Technology = q->FieldByName(QStringLiteral("technology")).AsInteger();
  state.UpNian = code("up_nian");
  state.DownNian = code("down_nian");
  const TSqlField& updated = q->FieldByName(QStringLiteral("card_updated_at"));
  // The value is NULL when the subquery found no card or the card's own updated_at is NULL;
  // CurrentCardOf then returns nullptr without a lookup.
  if (!updated.IsNull()) state.CardUpdatedAt = updated.AsString();
  return state;
}

TTechCard* CurrentCardOf(const TMachineState& state) {
  if (!state.CardUpdatedAt) return nullptr;
  return TechCards().FindCurrent(state.Technology, *state.CardUpdatedAt);
}
