#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// A small INI reader that takes every value literally, so a password may hold
// any printable character (QSettings gives "," ";" "\" and quotes meanings of
// their own). A line is one of:
//   blank;
//   a comment: its first non-blank character is ";" or "#";
//   "[section]", optionally followed by blanks and a comment;
//   "name=value": the name is trimmed, the value is everything after the
//   first "=" up to the line end, blanks and ";" included.
// A value never carries a comment. Sections and names compare without regard
// to letter case; the first line of a name in a section wins. Lines end with
// CR LF, LF or CR; a UTF-8 byte-order mark at the start is skipped. Every
// line is UTF-8, comments included.
class TIniReader {
 public:
  // False when a line is none of the above or not UTF-8; ErrorLine() and
  // ErrorText() then say which and why.
  bool Parse(const QByteArray& bytes);
  int ErrorLine() const { return FErrorLine; }
  const QString& ErrorText() const { return FErrorText; }

  // The value of the name in the section, or def when there is none.
  QString Value(const QString& section, const QString& name, const QString& def = QString()) const;
  // Whether the section names it at all (with any value, the empty one too).
  bool Has(const QString& section, const QString& name) const;

 private:
  static QString Key(const QString& section, const QString& name);

  QHash<QString, QString> FValues;
  int FErrorLine = 0;
  QString FErrorText;
};
