/*
 * Trims text and parses it into 32-bit integers; one parser reports failure as an empty optional,
 * and StrToInt32 turns that into an exception.
 */
#include "services/text_convert.h"

#include "services/errors.h"

#include <limits>

QString TrimText(const QString& text) {
  qsizetype b = 0, e = text.size();
  while (b < e && text.at(b).unicode() < 33) ++b;
  while (e > b && text.at(e - 1).unicode() < 33) --e;
  return text.mid(b, e - b);
}

std::optional<int32_t> DecimalToInt32(const QString& text) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text.at(i) == '+' || text.at(i) == '-')) {
    negative = text.at(i) == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    char16_t c = text.at(i).unicode();
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // The bound is one past the largest positive value, so the digits of "-2147483648" get
    // through, while a long run of digits stops before the 64-bit sum can overflow. An unsigned
    // "2147483648" passes here and fails the range test below.
    if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
    return std::nullopt;
  return int32_t(v);
}

int32_t StrToInt32(const QString& text) {
  if (auto v = DecimalToInt32(text)) return *v;
  throw InvalidInteger(text);
}

EConvertError InvalidInteger(const QString& text) {
  return EConvertError(QStringLiteral("\"%1\" is an invalid integer").arg(text));
}
