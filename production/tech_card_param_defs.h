#pragma once

#include "production/tech_card_param_def.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// All parameter definitions: the dictionary rows in the order of db_dict.ord,
// then the definitions made for undefined codes in the order met. Owns its
// definitions; a definition's address stays valid while the list lives, so
// parameters point at them. Shared by all cards of the collection.
class TTechCardParamDefs {
 public:
  // Registers codes the dictionary lacked, in the order met; see
  // RegisterPendingCodes.
  using TRegisterCodes = std::function<void(const QStringList& codes)>;

  TTechCardParamDefs() = default;
  TTechCardParamDefs(const TTechCardParamDefs&) = delete;
  TTechCardParamDefs& operator=(const TTechCardParamDefs&) = delete;

  // Appends one definition per db_dict row of ct_technology, read on the
  // calling thread's application connection. An unknown type text raises
  // ETechCardException; the caller then discards the list.
  void Load();

  // Appends the definition of one dictionary row (as Load reads it).
  TTechCardParamDef& AddFromDict(int32_t ord, const QString& fieldName, const QString& caption,
                                 const QString& dataType, const QString& pickList,
                                 bool autoFilled);

  // The first definition whose FieldName equals code exactly, or nullptr.
  TTechCardParamDef* Find(const QString& code) const;

  // Find, or for an undefined code: append a definition whose FieldName is
  // the code exactly (order 0, no caption, text type) so later cards find
  // it, and keep the code for the next RegisterPendingCodes.
  TTechCardParamDef& FindOrAdd(const QString& code);

  // Passes the codes kept since the last registration to the registration
  // (the dictionary insert), all at once: a card with thousands of new
  // members costs one statement, not thousands. Codes whose registration
  // failed with their connection stay for the next call; codes the server
  // refused are dropped (their definitions stay, so each code is registered
  // at most once per list). The registration's error passes to the caller.
  void RegisterPendingCodes();
  const QStringList& PendingCodes() const { return FPending; }

  void SetRegisterCodes(TRegisterCodes registerCodes) { FRegisterCodes = std::move(registerCodes); }

  int Count() const { return int(FItems.size()); }
  TTechCardParamDef& At(int index) const { return *FItems.at(size_t(index)); }

 private:
  void Index(TTechCardParamDef& def);

  std::vector<std::unique_ptr<TTechCardParamDef>> FItems;
  // The first definition of each name: a card of thousands of new members
  // would otherwise walk the list thousands of times.
  QHash<QString, TTechCardParamDef*> FByName;
  TRegisterCodes FRegisterCodes;
  QStringList FPending;
};
