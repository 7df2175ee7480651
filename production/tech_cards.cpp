#include "production/tech_cards.h"

#include "db/data_module.h"
#include "db/sql_connection.h"
#include "db/create_once.h"

TTechCards::TTechCards() {
  ParamDefs.SetRegisterCode(&TTechCards::RegisterUndefinedCode);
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

void TTechCards::RegisterUndefinedCode(const QString& code) {
  TSqlConnection& db = fmDM->CurrentAppDB();
  // The same statement as always, but each value goes through the client's
  // escaping: doubling single quotes alone is not enough for MariaDB, where
  // a backslash escapes the next quote.
  QByteArray values = "(" + db.QuoteString("ct_technology") + ", " +
                      db.QuoteString(code.toUtf8()) + ", " +
                      db.QuoteString(QStringLiteral("<未定义>").toUtf8()) + ")";
  db.ExecuteDirect(QStringLiteral("insert into db_dict(table_name,field_name,remark) values") +
                   QString::fromUtf8(values));
}

TTechCard* TTechCards::FindByBatchNum(const QString& batchNum) {
  for (const auto& card : FItems)
    if (card->BatchNum == batchNum) return card.get();
  return LoadCard(QStringLiteral("select * from ct_technology where batch_num=:CyNo"),
                  QStringLiteral("CyNo"), &batchNum, 0);
}

TTechCard* TTechCards::FindById(int32_t id) {
  for (const auto& card : FItems)
    if (card->Id == id) return card.get();
  return LoadCard(QStringLiteral("select * from ct_technology where id=:TechID"),
                  QStringLiteral("TechID"), nullptr, id);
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
    if (q->IsEmpty()) return nullptr;
    row = RowOf(*q);
  }
  FItems.push_back(std::make_unique<TTechCard>(row, ParamDefs));
  return FItems.back().get();
}

namespace {
TCreateOnce<TTechCards> GTechCards;
}

TTechCards& TechCards() { return GTechCards.Get([] { return std::make_unique<TTechCards>(); }); }
void ResetTechCardsForTest() { GTechCards.Reset(); }
