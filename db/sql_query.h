#pragma once

#include "db/sql_field.h"
#include "db/sql_param.h"
#include "db/sql_statement.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct st_mysql_res;
class TSqlConnection;
class TSqlTransaction;

// A statement with named parameters and, after Open, its result read row by
// row.
//
// Normal queries read the whole result into client memory when they open
// (mysql_store_result), so it stays readable after the transaction commits
// and other statements may run on the connection meanwhile. A UniDirectional
// query streams it (mysql_use_result): one row at a time is held, and until
// the last row has been read (or the query is closed) the connection accepts
// no other statement.
//
// The base query starts and commits nothing: its transaction, when it has
// one, must be active. TTransactionQuery adds the transaction rules.
// A query belongs to the thread that uses its connection; a transaction given
// to it must outlive it.
class TSqlQuery {
 public:
  TSqlQuery(TSqlConnection* database, TSqlTransaction* transaction);
  virtual ~TSqlQuery();
  TSqlQuery(const TSqlQuery&) = delete;
  TSqlQuery& operator=(const TSqlQuery&) = delete;

  TSqlConnection* Database() const { return FDatabase; }
  TSqlTransaction* Transaction() const { return FTransaction; }

  // Setting the text ends an open result set (as the base Close). Parameters of the new text keep
  // the values of parameters of the same name.
  const QString& SQL() const { return FSQL; }
  void SetSQL(const QString& sql);

  // Raises EDatabaseError when the statement has no such parameter.
  TSqlParam& ParamByName(const QString& name);
  TSqlParam* FindParam(const QString& name);
  int ParamCount() const { return int(FParams.size()); }
  TSqlParam& Params(int index) { return FParams.at(size_t(index)); }

  // Only while closed. ReadOnly is a promise of the caller (nothing here
  // writes through a result).
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  bool UniDirectional() const { return FUniDirectional; }
  void SetUniDirectional(bool value);

  // Runs the statement and makes its first row current. Does nothing when
  // already open. A statement that returns no result set opens empty.
  virtual void Open();
  // Runs a statement that returns no rows (rows it does return are dropped).
  virtual void ExecSQL();
  // Ends the result set and forgets its fields.
  virtual void Close();
  // Before a second statement on the same query.
  void CloseAndForgetFields() { Close(); }

  bool Active() const { return FActive; }
  bool Eof() const { return FEof; }
  bool IsEmpty() const { return FIsEmpty; }
  void Next();

  int FieldCount() const { return int(FFields.size()); }
  TSqlField& Fields(int index);
  // Raises EDatabaseError when there is no such column.
  TSqlField& FieldByName(const QString& name);
  TSqlField* FindField(const QString& name);  // names compare case-insensitively

  // Rows changed by the last ExecSQL.
  int64_t RowsAffected() const { return FRowsAffected; }

 protected:
  void SetTransaction(TSqlTransaction* transaction) { FTransaction = transaction; }
  // Open and ExecSQL with the query's transaction ended in the same round
  // trip (commit): a COMMIT sent after the statement, read once a stored
  // result has been taken. START TRANSACTION of a transaction whose start is
  // pending goes before the statement in any case.
  void OpenAndCommit(bool commit);
  void ExecAndCommit(bool commit);

 private:
  friend class TSqlConnection;
  friend class TSqlField;
  void CheckReady();
  QByteArray RenderStatement();
  // Renders the statement, raises its events and sends it (see
  // TSqlConnection::SendInTransaction).
  void Send(bool commit);
  void FetchRow();
  void FreeResult();
  void ConnectionGone();

  TSqlConnection* FDatabase;
  TSqlTransaction* FTransaction;
  QString FSQL;
  TSqlStatement FStatement;
  std::vector<TSqlParam> FParams;
  bool FReadOnly = false;
  bool FUniDirectional = false;

  st_mysql_res* FResult = nullptr;
  bool FActive = false;
  bool FEof = true;
  bool FIsEmpty = true;
  std::vector<std::unique_ptr<TSqlField>> FFields;
  // The current row, copied out of the client's buffer so that it stays
  // readable once a stream has ended.
  std::vector<std::optional<QByteArray>> FRow;
  int64_t FRowsAffected = 0;
};
