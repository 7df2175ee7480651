#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The value of one named parameter (":NAME") of a statement. The value is
// never pasted into the statement as written: text and bytes go to the server
// as string literals escaped by the client library, integers as decimal
// digits, no value as NULL.
class TSqlParam {
 public:
  enum class TKind { Null, Text, Integer, Bytes };

  explicit TSqlParam(const QString& name) : FName(name) {}

  const QString& Name() const { return FName; }
  TKind Kind() const { return FKind; }
  bool IsNull() const { return FKind == TKind::Null; }

  void SetAsString(const QString& value) {
    FKind = TKind::Text;
    FText = value;
    FBytes.clear();
  }
  void SetAsInteger(int64_t value) {
    FKind = TKind::Integer;
    FInteger = value;
    FText.clear();
    FBytes.clear();
  }
  void SetAsBytes(const QByteArray& value) {
    FKind = TKind::Bytes;
    FBytes = value;
    FText.clear();
  }
  void Clear() {
    FKind = TKind::Null;
    FText.clear();
    FBytes.clear();
  }

  // The value as text (bytes read as UTF-8); empty for no value.
  QString AsString() const;
  int64_t AsInteger() const { return FKind == TKind::Integer ? FInteger : 0; }
  const QByteArray& AsBytes() const { return FBytes; }

 private:
  QString FName;
  TKind FKind = TKind::Null;
  QString FText;
  int64_t FInteger = 0;
  QByteArray FBytes;
};
