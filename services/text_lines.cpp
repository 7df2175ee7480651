#include "services/text_lines.h"

QStringList SplitTextLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    QChar c = text.at(i);
    if (c == '\r' || c == '\n') {
      lines.append(text.mid(start, i - start));
      if (c == '\r' && i + 1 < n && text.at(i + 1) == '\n') ++i;
      start = i + 1;
    }
    ++i;
  }
  if (start < n) lines.append(text.mid(start));
  return lines;
}

int IndexOfName(const QStringList& lines, const QString& name, QChar separator) {
  for (int i = 0; i < lines.size(); ++i) {
    const QString& line = lines.at(i);
    qsizetype p = line.indexOf(separator);
    if (p < 0) continue;
    if (QStringView(line).left(p).compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

QString ValueOfLine(const QString& line, QChar separator) {
  qsizetype p = line.indexOf(separator);
  return p < 0 ? QString() : line.mid(p + 1);
}
