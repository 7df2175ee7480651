#include "db/sql_statement.h"

namespace {

bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Index just past a quoted part that starts at i (the opening quote).
// Backquoted names know no backslash escape; string literals do.
qsizetype SkipQuoted(const QString& s, qsizetype i) {
  const QChar quote = s[i];
  const bool backslash = quote != QLatin1Char('`');
  qsizetype n = s.size();
  ++i;
  while (i < n) {
    QChar c = s[i];
    if (backslash && c == QLatin1Char('\\')) {
      i += 2;
      continue;
    }
    if (c == quote) {
      if (i + 1 < n && s[i + 1] == quote) {  // doubled quote stands for one
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return n;  // unterminated: the server will say so
}

qsizetype SkipToLineEnd(const QString& s, qsizetype i) {
  while (i < s.size() && s[i] != QLatin1Char('\n')) ++i;
  return i;
}

}  // namespace

TSqlStatement::TSqlStatement(const QString& sql) {
  const qsizetype n = sql.size();
  QString text;
  qsizetype i = 0;
  while (i < n) {
    QChar c = sql[i];
    qsizetype next = i + 1;
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
      next = SkipQuoted(sql, i);
    } else if (c == QLatin1Char('#')) {
      next = SkipToLineEnd(sql, i);
    } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-') &&
               (i + 2 >= n || sql[i + 2].isSpace() || sql[i + 2].unicode() < 32)) {
      // MySQL takes "--" as a comment only when a blank or control follows.
      next = SkipToLineEnd(sql, i);
    } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
      qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
      next = end < 0 ? n : end + 2;
    } else if (c == QLatin1Char(':')) {
      if (i + 1 < n && sql[i + 1] == QLatin1Char(':')) {
        next = i + 2;  // "::" stays as written
      } else {
        qsizetype end = i + 1;
        while (end < n && IsNameChar(sql[end])) ++end;
        if (end > i + 1) {
          QString name = sql.mid(i + 1, end - i - 1);
          if (!text.isEmpty()) FParts.push_back({text, -1});
          text.clear();
          int index = IndexOfParam(name);
          if (index < 0) {
            index = int(FParamNames.size());
            FParamNames.append(name);
          }
          FParts.push_back({QString(), index});
          i = end;
          continue;
        }
      }
    }
    text += QStringView(sql).mid(i, next - i);
    i = next;
  }
  if (!text.isEmpty()) FParts.push_back({text, -1});
}

int TSqlStatement::IndexOfParam(const QString& name) const {
  for (int i = 0; i < FParamNames.size(); ++i)
    if (FParamNames[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}
