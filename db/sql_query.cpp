/*
 * Runs one SQL statement with named parameters and holds its result. SetSQL splits the text into
 * parts and parameters; Open and ExecSQL both pass through Send, which checks the connection,
 * renders the values into the text and sends it. Open then takes the result set, builds the fields
 * and fetches the first row, and Next moves on from there. The client handle is shared with the
 * connection's other queries, so pending results must be read or freed before another statement
 * goes out.
 */
#include "db/sql_query.h"

#include "db/client_call.h"
#include "db/database_error.h"
#include "db/sql_connection.h"
#include "db/sql_transaction.h"

#include <mysql.h>

TSqlQuery::TSqlQuery(TSqlConnection* database, TSqlTransaction* transaction)
    : FDatabase(database), FTransaction(transaction) {
  if (FDatabase) FDatabase->AttachQuery(this);
}

TSqlQuery::~TSqlQuery() {
  FreeResult();
  if (FDatabase) FDatabase->DetachQuery(this);
}

void TSqlQuery::SetSQL(const QString& sql) {
  // Only the result set ends here; the transaction rules of a derived query
  // apply to an explicit Close.
  TSqlQuery::Close();
  // Values already set survive a change of text when the new statement has a parameter of the same
  // name, ignoring case; the others start as NULL.
  std::vector<TSqlParam> old = std::move(FParams);
  FSQL = sql;
  FStatement = TSqlStatement(sql);
  FParams.clear();
  for (const QString& name : FStatement.ParamNames()) {
    FParams.emplace_back(name);
    for (const TSqlParam& p : old)
      if (p.Name().compare(name, Qt::CaseInsensitive) == 0) {
        FParams.back() = p;
        break;
      }
  }
}

TSqlParam* TSqlQuery::FindParam(const QString& name) {
  // The statement's index also fits FParams, because SetSQL fills it in the order of ParamNames().
  int i = FStatement.IndexOfParam(name);
  return i < 0 ? nullptr : &FParams[size_t(i)];
}

TSqlParam& TSqlQuery::ParamByName(const QString& name) {
  if (TSqlParam* p = FindParam(name)) return *p;
  throw EDatabaseError(QStringLiteral("参数\"%1\"不存在").arg(name));
}

void TSqlQuery::SetReadOnly(bool value) {
  if (FActive) throw EDatabaseError(QStringLiteral("查询已打开，不能更改只读选项"));
  FReadOnly = value;
}

void TSqlQuery::SetUniDirectional(bool value) {
  // FetchRow relies on this flag matching the way the result was taken, so it cannot change while
  // the query is open.
  if (FActive) throw EDatabaseError(QStringLiteral("查询已打开，不能更改只进选项"));
  FUniDirectional = value;
}

void TSqlQuery::CheckReady() {
  if (!FDatabase) throw EDatabaseError(QStringLiteral("查询没有数据库连接"));
  // Tested before the reconnect below: a lost connection leaves its transactions inactive, so a
  // query inside one raises here instead of carrying on in a new session without the earlier work.
  if (FTransaction && !FTransaction->Active())
    throw EDatabaseError(QStringLiteral("查询的事务[%1]未启动").arg(FTransaction->Name));
  if (!FDatabase->Connected()) FDatabase->Open();
}

// Joins literal parts and values: "A=:A" with integer 5 gives "A=5". Text and bytes need an open
// connection for the escaping, so CheckReady has to run first.
QByteArray TSqlQuery::RenderStatement() {
  QByteArray out;
  for (const TSqlStatement::TPart& part : FStatement.Parts()) {
    if (part.Param < 0) {
      out += part.Text.toUtf8();
      continue;
    }
    const TSqlParam& p = FParams[size_t(part.Param)];
    switch (p.Kind()) {
      case TSqlParam::TKind::Null:
        out += "NULL";
        break;
      case TSqlParam::TKind::Integer:
        out += QByteArray::number(qlonglong(p.AsInteger()));
        break;
      case TSqlParam::TKind::Text:
        out += FDatabase->QuoteString(p.AsString().toUtf8());
        break;
      case TSqlParam::TKind::Bytes:
        out += FDatabase->QuoteString(p.AsBytes());
        break;
    }
  }
  return out;
}

void TSqlQuery::Send(bool commit) {
  CheckReady();
  const QByteArray sql = RenderStatement();
  // The Execute event comes before anything is sent: the keep-alive counts
  // a statement whose answer is still outstanding as activity.
  auto logStatement = [&] {
    FDatabase->Log(TDBEventType::Execute, FSQL);
    for (const TSqlParam& p : FParams)
      FDatabase->Log(TDBEventType::ParamValue, p.Name() + QLatin1Char('=') + p.AsString());
    FDatabase->Log(TDBEventType::ActualSQL, QString::fromUtf8(sql));
  };
  // Only a START still to be sent or a requested COMMIT needs the combined send; otherwise the
  // statement goes out alone.
  if (FTransaction && (commit || FTransaction->StartPending())) {
    FDatabase->SendInTransaction(FTransaction, sql, commit, logStatement);
    return;
  }
  logStatement();
  FDatabase->SendRaw(sql);
}

void TSqlQuery::Open() { OpenAndCommit(false); }

void TSqlQuery::OpenAndCommit(bool commit) {
  if (FActive) return;
  // A stream's rows must all be read before the COMMIT's answer can be, so the two cannot be
  // combined.
  if (commit && (!FTransaction || FUniDirectional))
    throw EDatabaseError(QStringLiteral("只进查询不能在打开时提交事务"));
  Send(commit);

  MYSQL* h = FDatabase->Handle();
  FActive = true;
  // These values stand for a statement without columns, which returns below as open but empty.
  FEof = true;
  FIsEmpty = true;
  FRow.clear();
  FFields.clear();
  if (mysql_field_count(h) == 0) {  // not a query: an empty result
    FDatabase->DiscardResults();
    if (commit) FDatabase->CommittedWith(FTransaction);
    return;
  }
  FResult = FUniDirectional ? mysql_use_result(h) : ClientStoreResult(h);
  if (!FResult) {
    // The statement announced columns, so a null result here is a failure and not an empty set.
    FActive = false;
    FDatabase->RaiseClientError();
  }
  // Set before the first fetch, since an empty stream is freed inside FetchRow, which clears this
  // mark again.
  if (FUniDirectional) FDatabase->FStreamingQuery = this;
  unsigned count = mysql_num_fields(FResult);
  MYSQL_FIELD* fields = mysql_fetch_fields(FResult);
  for (unsigned i = 0; i < count; ++i)
    FFields.push_back(std::make_unique<TSqlField>(
        *this, int(i), QString::fromUtf8(fields[i].name, int(fields[i].name_length)),
        int(fields[i].type)));
  FEof = false;
  // The fields must exist by now because FetchRow sizes the row from them. Fetching one row ahead
  // is also how an empty result is recognised.
  FetchRow();
  FIsEmpty = FEof;
  if (commit) {
    // The rows are all here: the COMMIT's answer follows them.
    FDatabase->DiscardFurtherResults();
    FDatabase->CommittedWith(FTransaction);
  }
}

void TSqlQuery::FetchRow() {
  MYSQL_ROW row = ClientFetchRow(FDatabase->Handle(), FResult);
  if (!row) {
    // With a stream, a NULL row is also how a lost connection shows.
    if (FUniDirectional && mysql_errno(FDatabase->Handle()) != 0) {
      // The error is taken before FreeResult, whose own client calls could replace it.
      EDatabaseError error = FDatabase->ClientError();
      FreeResult();
      FEof = true;
      throw error;
    }
    FEof = true;
    // The stream is done: free it now so the connection takes statements
    // again (a commit of the caller's transaction, say) while the last row
    // stays readable.
    if (FUniDirectional) FreeResult();
    return;
  }
  // The lengths come from the client because a BLOB may contain zero bytes, where a C string would
  // end early.
  unsigned long* lengths = mysql_fetch_lengths(FResult);
  FRow.resize(FFields.size());
  for (size_t i = 0; i < FFields.size(); ++i) {
    // A null pointer means SQL NULL; an empty string has a valid pointer and length 0, and stays
    // distinct.
    if (row[i])
      FRow[i] = QByteArray(row[i], qsizetype(lengths[i]));
    else
      FRow[i].reset();
  }
  FDatabase->Log(TDBEventType::Fetch, FSQL);
}

void TSqlQuery::Next() {
  if (!FActive) throw EDatabaseError(QStringLiteral("查询未打开"));
  // FResult is null after a statement without columns and after a stream has ended; neither has
  // anything left to fetch.
  if (FEof || !FResult) {
    FEof = true;
    return;
  }
  FetchRow();
}

void TSqlQuery::ExecSQL() { ExecAndCommit(false); }

void TSqlQuery::ExecAndCommit(bool commit) {
  if (commit && !FTransaction) throw EDatabaseError(QStringLiteral("查询没有事务"));
  Send(commit);
  // Read before the remaining results, because the answer to a COMMIT sent along would overwrite
  // the count.
  FRowsAffected = int64_t(mysql_affected_rows(FDatabase->Handle()));
  FDatabase->DiscardResults();
  if (commit) FDatabase->CommittedWith(FTransaction);
}

// Can be called repeatedly: once FResult is null, only the stream mark is looked at.
void TSqlQuery::FreeResult() {
  if (FResult) {
    // For a stream this reads and drops the rows the server still sends.
    MYSQL* h = FDatabase ? FDatabase->Handle() : nullptr;
    // Without a handle there is no server left to read from, so only the client's memory is
    // released.
    if (h)
      ClientFreeResult(h, FResult);
    else
      mysql_free_result(FResult);
    FResult = nullptr;
    if (h) {
      // A statement can leave further results (a procedure's status).
      while (mysql_more_results(h) && ClientNextResult(h) == 0)
        if (MYSQL_RES* r = ClientStoreResult(h)) mysql_free_result(r);
    }
  }
  if (FDatabase && FDatabase->FStreamingQuery == this) FDatabase->FStreamingQuery = nullptr;
}

// Destroys the field objects too, so references from Fields or FieldByName end here.
void TSqlQuery::Close() {
  FreeResult();
  FActive = false;
  FEof = true;
  FIsEmpty = true;
  FRow.clear();
  FFields.clear();
}

TSqlField& TSqlQuery::Fields(int index) {
  if (index < 0 || index >= FieldCount())
    throw EDatabaseError(QStringLiteral("字段序号%1超出范围").arg(index));
  return *FFields[size_t(index)];
}

TSqlField* TSqlQuery::FindField(const QString& name) {
  // With duplicate column names the first one wins; the others can be reached by index only.
  for (auto& f : FFields)
    if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f.get();
  return nullptr;
}

TSqlField& TSqlQuery::FieldByName(const QString& name) {
  if (TSqlField* f = FindField(name)) return *f;
  throw EDatabaseError(QStringLiteral("字段\"%1\"不存在").arg(name));
}

void TSqlQuery::ConnectionGone() {
  FreeResult();  // already done by the connection's Close; kept for safety
  // Cleared after FreeResult, which needs the handle. With no database set, a later Send raises in
  // CheckReady and the destructor skips the detach.
  FDatabase = nullptr;
  FTransaction = nullptr;
  FActive = false;
}
