#pragma once

#include "production/tech_card.h"
#include "production/tech_card_param_defs.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TSqlQuery;

// The card collection: every card loaded during the run, in the order
// loaded, and the parameter definitions they share. Cards are only added;
// a card stays as it was loaded until the program ends.
//
// Created on the connecting thread or the user-interface thread (see
// TechCards); the look-ups run on the user-interface thread only.
class TTechCards {
 public:
  // Loads the definitions from db_dict on the calling thread's application
  // connection; an error leaves nothing behind.
  TTechCards();
  TTechCards(const TTechCards&) = delete;
  TTechCards& operator=(const TTechCards&) = delete;

  TTechCardParamDefs ParamDefs;

  // A cached card, else the first ct_technology row with that batch number
  // (exact text) or id, built, cached and returned; nullptr when the database
  // has none (nothing is remembered then, the next call asks again).
  TTechCard* FindByBatchNum(const QString& batchNum);
  TTechCard* FindById(int32_t id);

  int Count() const { return int(FItems.size()); }
  TTechCard& At(int index) const { return *FItems.at(size_t(index)); }

  // The current row of an open query as a card row.
  static TCardRow RowOf(TSqlQuery& query);

  // Registers codes the dictionary lacks: inserts into db_dict sent directly
  // on the calling thread's application connection, in its default
  // transaction, which is committed at once, so a lost connection or a
  // killed program later loses nothing. A code already in db_dict (byte for
  // byte) is left out, so codes sent again after a commit whose outcome was
  // unknown are not stored twice, nor codes that desks starting together
  // register at the same moment (the check and the insert run under the
  // server's named lock, named_lock.h). One statement holds many codes; when
  // the server refuses it, each code is sent on its own so that the others
  // still get in, and the first refusal is raised after the commit.
  static void RegisterUndefinedCodes(const QStringList& codes);

 private:
  // One attempt of RegisterUndefinedCodes.
  static void RegisterOnce(const QStringList& codes);
  TTechCard* LoadCard(const QString& sql, const QString& param, const QString* text, int32_t id);

  std::vector<std::unique_ptr<TTechCard>> FItems;
};

// The process-wide collection, created (loading the definitions) on first
// use by whichever thread comes first; the other waits for it. A failed
// creation leaves nothing and the next call tries again.
TTechCards& TechCards();
// Tests only: frees the collection so the next call creates it again.
void ResetTechCardsForTest();
