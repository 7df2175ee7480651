#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class QIODevice;
class TSqlQuery;

// One column of a query's result, read from the current row. Valid while its
// query stays open. Reading a field with no current row (empty result) gives
// NULL.
class TSqlField {
 public:
  TSqlField(const TSqlQuery& query, int index, const QString& name, int type)
      : FQuery(query), FIndex(index), FName(name), FType(type) {}

  const QString& FieldName() const { return FName; }
  int Index() const { return FIndex; }
  bool IsNull() const;
  // NULL gives the empty text; bytes are read as UTF-8.
  QString AsString() const;
  // NULL gives 0; a text that is not a whole number in range raises
  // EConvertError. Decimal and floating columns are rounded.
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  // The raw bytes as the server sent them (a BLOB's content).
  QByteArray AsBytes() const;
  // Writes the raw bytes to the device; a short write raises EQingheError.
  void SaveToStream(QIODevice& stream) const;

 private:
  const QByteArray* Value() const;  // nullptr for NULL

  const TSqlQuery& FQuery;
  int FIndex;
  QString FName;
  int FType;  // enum_field_types of the client library
};
