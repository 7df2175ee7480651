#pragma once

#include "production/tech_card.h"
#include "production/tech_card_param_defs.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TSqlQuery;

// The card collection: every card loaded during the run, in the order
// loaded, and the parameter definitions they share. A label is a
// traceability record, so a card is kept only while the ERP row it was built
// from is unchanged: a look-up that has the row's updated_at at hand (the
// batch number's own statement, or the machine state read together with it)
// builds the card again when it changed, and finds none when it is gone.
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

  // The first ct_technology row with that batch number (exact text), asked
  // for every time: the cached card when the row is the one it was built
  // from (same id and updated_at), else the row built, cached (in place of
  // an older build of the same id) and returned. nullptr when the ERP has
  // no such row.
  TTechCard* FindByBatchNum(const QString& batchNum);
  // A cached card with that id, else its row built, cached and returned;
  // nullptr when the database has none (nothing is remembered then, the
  // next call asks again).
  TTechCard* FindById(int32_t id);
  // The card `id` as the ERP has it now, where the caller has just read the
  // row's updated_at (as text): the cached card when it was built from that
  // version, else the row loaded again (one statement) in its place; nullptr
  // when the row is gone by then.
  TTechCard* FindCurrent(int32_t id, const QString& updatedAt);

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
  // The cached card built from row `id` at `updatedAt`, if any.
  TTechCard* Cached(int32_t id, const QString& updatedAt) const;
  // Keeps `card`, dropping an earlier build of the same row.
  TTechCard* Keep(std::unique_ptr<TTechCard> card);

  std::vector<std::unique_ptr<TTechCard>> FItems;
};

// The process-wide collection, created (loading the definitions) on first
// use by whichever thread comes first; the other waits for it. A failed
// creation leaves nothing and the next call tries again.
TTechCards& TechCards();
// Tests only: frees the collection so the next call creates it again.
void ResetTechCardsForTest();
