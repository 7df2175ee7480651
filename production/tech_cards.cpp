#include "production/tech_cards.h"

#include "db/create_once.h"
#include "db/data_module.h"
#include "db/database_error.h"
#include "db/named_lock.h"
#include "db/sql_connection.h"
#include "db/sql_transaction.h"

#include <optional>

TTechCards::TTechCards() {
  ParamDefs.SetRegisterCodes(&TTechCards::RegisterUndefinedCodes);
  ParamDefs.Load();
}

TCardRow TTechCards::RowOf(TSqlQuery& query) {
  TCardRow row;
  row.reserve(size_t(query.FieldCount()));
  for (int i = 0; i < query.FieldCount(); ++i) {
    TSqlField& f = query.Fields(i);
    row.push_back({f.FieldName(), f.AsString(), f.IsNull()});
  }
  return row;
}

namespace {
// A statement of this many bytes at most; the server takes 16 MB and more.
constexpr qsizetype kRegistrationStatementBytes = 512 * 1024;
}  // namespace

void TTechCards::RegisterUndefinedCodes(const QStringList& codes) {
  try {
    RegisterOnce(codes);
  } catch (const EDatabaseError& e) {
    // The connection was found dropped (killed while idle, its server
    // restarted, or lost while the COMMIT's answer was due): the whole
    // registration goes once more on the connection opened again, under
    // the lock taken again there. What did reach the server is left out by
    // the check. A server that did not answer is not asked twice.
    if (e.Failure() != TDbFailure::Lost) throw;
    RegisterOnce(codes);
  }
}

void TTechCards::RegisterOnce(const QStringList& codes) {
  TSqlConnection& db = fmDM->CurrentAppDB();
  // The values are escaped by the client for this connection, which must be
  // open for that: after a lost connection this is its way back.
  if (!db.Connected()) db.Open();
  // Only the codes still missing go in, checked by the same statement: a
  // registration whose COMMIT lost its answer may have gone through, and the
  // table has no unique key to refuse a second row. A code is the same code
  // byte for byte, as the program finds it (the column's collation would
  // take "P27" for "p27"). The rows keep the order the codes were met in.
  // Every server from MySQL 5.6 on reads this form alike.
  const QByteArray table = db.QuoteString("ct_technology");
  const QByteArray remark = db.QuoteString(QStringLiteral("<未定义>").toUtf8());
  // The values go through the client's escaping: doubling single quotes
  // alone is not enough for MariaDB, where a backslash escapes the next quote.
  int ordinal = 0;
  auto values = [&](const QString& code) {
    return "select " + QByteArray::number(ordinal++) + " as n, " + db.QuoteString(code.toUtf8()) +
           " as field_name";
  };
  // The last statement carries the COMMIT in its round trip.
  // Desks that start together meet the same new codes: the check and the
  // insert run under the server's named lock, so each code goes in once
  // (named_lock.h). The lock is the first statement of a fresh default
  // transaction, which the inserts then share: a check must read what the
  // desk before committed, and a connection that fails in between ends the
  // transaction rather than the insert being sent again on a new connection
  // without the lock.
  TSqlTransaction& tr = *db.Transaction();
  if (tr.Active()) tr.Commit();
  TNamedLock lock;
  lock.Acquire(db, tr, QStringLiteral("db_dict"));
  auto send = [&](const QByteArray& rows, bool commit = false) {
    const QByteArray sql =
        "insert into db_dict(table_name,field_name,remark) select " + table + ", c.field_name, " +
        remark + " from (" + rows +
        ") as c where not exists (select 1 from db_dict as d where d.table_name=" + table +
        " and cast(d.field_name as binary)=cast(c.field_name as binary)) order by c.n";
    db.ExecuteDirect(QString::fromUtf8(sql), commit);
  };
  try {
    QByteArray tuples;
    for (const QString& code : codes) {
      QByteArray one = values(code);
      if (!tuples.isEmpty() && tuples.size() + one.size() > kRegistrationStatementBytes) {
        send(tuples);
        tuples.clear();
      }
      if (!tuples.isEmpty()) tuples += " union all ";
      tuples += one;
    }
    send(tuples, true);
  } catch (const EDatabaseError& e) {
    if (e.ConnectionFailed() || codes.size() == 1) throw;
    // A code the column cannot hold spoils its whole statement: start over
    // with one statement per code.
    // The lock stays (it is the connection's); the transaction starts again.
    tr.Rollback();
    tr.StartWithFirstStatement();
    std::optional<EDatabaseError> refused;
    for (const QString& code : codes) {
      try {
        send(values(code));
      } catch (const EDatabaseError& one) {
        if (one.ConnectionFailed()) throw;
        if (!refused) refused = one;
      }
    }
    tr.Commit();
    lock.Release();
    if (refused) throw *refused;
    return;
  }
  lock.Release();
}

TTechCard* TTechCards::FindByBatchNum(const QString& batchNum) {
  // Not answered from the cache: a card edited or deleted in the ERP since
  // must not go on printing, and the statement's row says which version the
  // ERP has now.
  return LoadCard(QStringLiteral("select * from ct_technology where batch_num=:CyNo"),
                  QStringLiteral("CyNo"), &batchNum, 0);
}

TTechCard* TTechCards::FindById(int32_t id) {
  for (const auto& card : FItems)
    if (card->Id == id) return card.get();
  return LoadCard(QStringLiteral("select * from ct_technology where id=:TechID"),
                  QStringLiteral("TechID"), nullptr, id);
}

TTechCard* TTechCards::FindCurrent(int32_t id, const QString& updatedAt) {
  if (TTechCard* card = Cached(id, updatedAt)) return card;
  return LoadCard(QStringLiteral("select * from ct_technology where id=:TechID"),
                  QStringLiteral("TechID"), nullptr, id);
}

TTechCard* TTechCards::Cached(int32_t id, const QString& updatedAt) const {
  for (const auto& card : FItems)
    if (card->Id == id && card->RowUpdatedAt == updatedAt) return card.get();
  return nullptr;
}

TTechCard* TTechCards::Keep(std::unique_ptr<TTechCard> card) {
  const int32_t id = card->Id;
  std::erase_if(FItems, [id](const auto& kept) { return kept->Id == id; });
  FItems.push_back(std::move(card));
  return FItems.back().get();
}

TTechCard* TTechCards::LoadCard(const QString& sql, const QString& param, const QString* text,
                                int32_t id) {
  TCardRow row;
  {
    auto q = fmDM->NewErpQuery();
    q->SetSQL(sql);
    if (text)
      q->ParamByName(param).SetAsString(*text);
    else
      q->ParamByName(param).SetAsInteger(id);
    q->Open();
    if (q->IsEmpty()) {
      // Gone from the ERP: no earlier build of it may answer for it later.
      if (!text) std::erase_if(FItems, [id](const auto& kept) { return kept->Id == id; });
      return nullptr;
    }
    // The row as built before: nothing to build again.
    if (TTechCard* same = Cached(q->FieldByName(QStringLiteral("id")).AsInteger(),
                                 q->FieldByName(QStringLiteral("updated_at")).AsString()))
      return same;
    row = RowOf(*q);
  }
  auto card = std::make_unique<TTechCard>(row, ParamDefs);
  // The card's new codes, registered before it is kept: a card whose
  // registration failed is built again (without new codes) at the next call.
  ParamDefs.RegisterPendingCodes();
  return Keep(std::move(card));
}

namespace {
TCreateOnce<TTechCards> GTechCards;
}

TTechCards& TechCards() { return GTechCards.Get([] { return std::make_unique<TTechCards>(); }); }
void ResetTechCardsForTest() { GTechCards.Reset(); }
