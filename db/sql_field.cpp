/*
 * Turns the raw bytes of one column into text, numbers or a stream. Reads go through Value(),
 * which looks at the query's current row at that moment, so one field object serves row after row.
 */
#include "db/sql_field.h"

#include "services/text_convert.h"

#include "db/sql_query.h"
#include "services/errors.h"

#include <QIODevice>

#include <mysql.h>

#include <cmath>
#include <limits>

namespace {

bool IsFractional(int type) {
  return type == MYSQL_TYPE_DECIMAL || type == MYSQL_TYPE_NEWDECIMAL || type == MYSQL_TYPE_FLOAT ||
         type == MYSQL_TYPE_DOUBLE;
}

}  // namespace

// A missing row and an SQL NULL both end as nullptr. The pointer leads into the query's row
// buffer, so it must not be kept across a fetch.
const QByteArray* TSqlField::Value() const {
  const auto& row = FQuery.FRow;
  if (size_t(FIndex) >= row.size() || !row[size_t(FIndex)]) return nullptr;
  return &*row[size_t(FIndex)];
}

bool TSqlField::IsNull() const { return Value() == nullptr; }

QString TSqlField::AsString() const {
  const QByteArray* v = Value();
  return v ? QString::fromUtf8(*v) : QString();
}

int64_t TSqlField::AsLargeInt() const {
  const QByteArray* v = Value();
  if (!v) return 0;
  bool ok = false;
  qlonglong n = v->trimmed().toLongLong(&ok, 10);
  if (ok) return n;
  // A DECIMAL "12.5" fails the integer parse and is rounded to 13; the same text in a VARCHAR
  // column raises.
  if (IsFractional(FType)) {
    double d = v->toDouble(&ok);
    // The bound keeps llround inside int64_t, which ends near 9.22e18.
    if (ok && std::isfinite(d) && std::fabs(d) < 9.2e18) return std::llround(d);
  }
  throw InvalidInteger(QString::fromUtf8(*v));
}

int32_t TSqlField::AsInteger() const {
  int64_t n = AsLargeInt();
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    throw InvalidInteger(AsString());
  return int32_t(n);
}

QByteArray TSqlField::AsBytes() const {
  const QByteArray* v = Value();
  return v ? *v : QByteArray();
}

void TSqlField::SaveToStream(QIODevice& stream) const {
  const QByteArray* v = Value();
  if (!v || v->isEmpty()) return;
  if (stream.write(*v) != v->size())
    throw EQingheError(QStringLiteral("写入文件失败：%1").arg(stream.errorString()));
}
