#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Splits a stored text into lines the way the configuration file and the ERP
// code lists are read: CR LF, a lone LF and a lone CR each end a line; a line
// break at the very end gives no empty last line.
QStringList SplitTextLines(const QString& text);
// The same on bytes, for text whose lines must go back unchanged even when
// they are not valid UTF-8 (CR and LF never occur inside a UTF-8 sequence).
QList<QByteArray> SplitByteLines(const QByteArray& bytes);
// The same, with each line's own end ("\r\n", "\n", "\r", or empty for a
// last line without one) in ends, parallel to the lines.
QList<QByteArray> SplitByteLines(const QByteArray& bytes, QList<QByteArray>& ends);

// Name/value lines ("name=value", "code|name"): the name is the text before
// the first separator, compared without regard to letter case; nothing is
// trimmed; a line without the separator has no name and never matches.
// Returns the index of the first line whose name matches, or -1.
int IndexOfName(const QStringList& lines, const QString& name, QChar separator);
QString ValueOfLine(const QString& line, QChar separator);
