/*
 * Converts a parameter of whichever kind to text: integer 42 becomes "42", Null an empty string.
 */
#include "db/sql_param.h"

QString TSqlParam::AsString() const {
  switch (FKind) {
    case TKind::Text:
      return FText;
    case TKind::Integer:
      return QString::number(FInteger);
    case TKind::Bytes:
      return QString::fromUtf8(FBytes);
    case TKind::Null:
      break;
  }
  return QString();
}
