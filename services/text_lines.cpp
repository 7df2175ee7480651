/*
 * Cuts texts into lines with one template shared by QString and QByteArray, and looks up name and
 * value in such lines by their first separator.
 */
#include "services/text_lines.h"

namespace {
template <class TText>
QList<TText> SplitLines(const TText& text, QList<TText>* ends) {
  QList<TText> lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const auto c = text.at(i);
    if (c == '\r' || c == '\n') {
      lines.append(text.mid(start, i - start));
      const qsizetype endStart = i;
      // Takes CR LF as one end: "a\r\nb" gives "a" and "b", where the LF alone would otherwise add
      // an empty line between them.
      if (c == '\r' && i + 1 < n && text.at(i + 1) == '\n') ++i;
      if (ends) ends->append(text.mid(endStart, i + 1 - endStart));
      start = i + 1;
    }
    ++i;
  }
  if (start < n) {
    lines.append(text.mid(start));
    // The empty end keeps ends as long as lines, so one index serves both.
    if (ends) ends->append(TText());
  }
  return lines;
}
}  // namespace

QStringList SplitTextLines(const QString& text) { return SplitLines<QString>(text, nullptr); }

QList<QByteArray> SplitByteLines(const QByteArray& bytes) {
  return SplitLines<QByteArray>(bytes, nullptr);
}

QList<QByteArray> SplitByteLines(const QByteArray& bytes, QList<QByteArray>& ends) {
  ends.clear();
  return SplitLines<QByteArray>(bytes, &ends);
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
  // Later separators stay in the value: "a=b=c" gives "b=c". A missing separator and an empty
  // value look the same to the caller.
  return p < 0 ? QString() : line.mid(p + 1);
}
