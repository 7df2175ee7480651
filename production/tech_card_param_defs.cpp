/*
 * Builds the list of parameter definitions and looks them up by exact code. Load feeds each
 * db_dict row through AddFromDict, while FindOrAdd makes a definition for a code not yet listed
 * and queues it in FPending. Both put the definition in FItems first and index it afterwards, so
 * FByName points at objects that FItems owns. RegisterPendingCodes later hands the queue over and
 * empties it.
 */
#include "production/tech_card_param_defs.h"

#include "db/data_module.h"
#include "db/database_error.h"

void TTechCardParamDefs::Load() {
  auto q = fmDM->NewAppQuery();
  q->SetSQL(QStringLiteral(
      "select * from db_dict where table_name=\"ct_technology\" order by ord"));
  q->Open();
  while (!q->Eof()) {
    QString dataType = q->FieldByName(QStringLiteral("data_type")).AsString();
    QString pickList = q->FieldByName(QStringLiteral("picklist")).AsString();
    AddFromDict(q->FieldByName(QStringLiteral("ord")).AsInteger(),
                q->FieldByName(QStringLiteral("field_name")).AsString(),
                q->FieldByName(QStringLiteral("field_caption")).AsString(), dataType, pickList,
                q->FieldByName(QStringLiteral("auto_filled")).AsInteger() != 0);
    q->Next();
  }
}

TTechCardParamDef& TTechCardParamDefs::AddFromDict(int32_t ord, const QString& fieldName,
                                                   const QString& caption,
                                                   const QString& dataType,
                                                   const QString& pickList, bool autoFilled) {
  auto def = std::make_unique<TTechCardParamDef>();
  def->Ord = ord;
  def->FieldName = fieldName;
  def->FieldCaption = caption;
  // The pick list travels behind a colon in the type text: "T" with "a,b" becomes "T:a,b". A type
  // text that raises does so before the push_back, so no half-made definition is listed.
  def->SetDataType(pickList.isEmpty() ? dataType : dataType + ':' + pickList);
  def->AutoFilled = autoFilled;
  FItems.push_back(std::move(def));
  Index(*FItems.back());
  return *FItems.back();
}

TTechCardParamDef* TTechCardParamDefs::Find(const QString& code) const {
  return FByName.value(code, nullptr);
}

void TTechCardParamDefs::Index(TTechCardParamDef& def) {
  // The first definition of a name is the one found.
  if (!FByName.contains(def.FieldName)) FByName.insert(def.FieldName, &def);
}

TTechCardParamDef& TTechCardParamDefs::FindOrAdd(const QString& code) {
  if (TTechCardParamDef* def = Find(code)) return *def;
  // The code is kept exactly as met, not read as a definition text: trimmed
  // or split at "=" it would never be found again, and every card carrying
  // it would register it once more.
  FItems.push_back(std::make_unique<TTechCardParamDef>());
  TTechCardParamDef& added = *FItems.back();
  added.FieldName = code;
  Index(added);
  // Queued once per code: the index entry just made lets the next Find succeed.
  FPending.append(code);
  return added;
}

void TTechCardParamDefs::RegisterPendingCodes() {
  // With no registration set, the codes stay queued.
  if (FPending.isEmpty() || !FRegisterCodes) return;
  try {
    FRegisterCodes(FPending);
  } catch (const EDatabaseError& e) {
    if (!e.ConnectionFailed()) FPending.clear();
    throw;
  }
  FPending.clear();
}
