#include "services/ini_reader.h"

#include "services/text_lines.h"

#include <QStringDecoder>

namespace {
bool IsBlank(QChar c) { return c == ' ' || c == '\t'; }

// Control characters other than tab belong in no setting: a line with one is
// a damaged or binary file rather than text.
bool HasControlCharacter(const QString& line) {
  for (QChar c : line)
    if ((c.unicode() < 0x20 && c != '\t') || c.unicode() == 0x7f) return true;
  return false;
}

bool IsCommentOrBlank(QStringView rest) {
  const QStringView t = rest.trimmed();
  return t.isEmpty() || t.startsWith(';') || t.startsWith('#');
}
}  // namespace

QString TIniReader::Key(const QString& section, const QString& name) {
  return section.toCaseFolded() + '\n' + name.toCaseFolded();
}

bool TIniReader::Parse(const QByteArray& bytes) {
  FValues.clear();
  FErrorLine = 0;
  FErrorText.clear();
  QByteArray text = bytes;
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  const QList<QByteArray> lines = SplitByteLines(text);
  QString section;
  for (int i = 0; i < lines.size(); ++i) {
    const auto fail = [&](const QString& why) {
      FErrorLine = i + 1;
      FErrorText = why;
      FValues.clear();
      return false;
    };
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString line = decode(lines.at(i));
    // The whole file is UTF-8, comments included: a comment in an editor's
    // code page says the values around it may be in that code page too.
    if (decode.hasError()) return fail(QStringLiteral("不是UTF-8文本"));
    if (IsCommentOrBlank(line)) continue;
    if (HasControlCharacter(line)) return fail(QStringLiteral("无法识别"));
    qsizetype start = 0;
    while (IsBlank(line.at(start))) ++start;
    if (line.at(start) == '[') {
      const qsizetype close = line.indexOf(']', start);
      if (close < 0 || !IsCommentOrBlank(QStringView(line).mid(close + 1)))
        return fail(QStringLiteral("无法识别"));
      section = line.mid(start + 1, close - start - 1).trimmed();
      continue;
    }
    const qsizetype eq = line.indexOf('=');
    const QString name = eq < 0 ? QString() : line.left(eq).trimmed();
    if (name.isEmpty()) return fail(QStringLiteral("无法识别"));
    const QString key = Key(section, name);
    if (!FValues.contains(key)) FValues.insert(key, line.mid(eq + 1));
  }
  return true;
}

QString TIniReader::Value(const QString& section, const QString& name, const QString& def) const {
  return FValues.value(Key(section, name), def);
}

bool TIniReader::Has(const QString& section, const QString& name) const {
  return FValues.contains(Key(section, name));
}
