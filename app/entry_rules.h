#pragma once

#include <QString>
#include <QStringList>

// The rules of the label entries that need no widget.

// The eight covering workrooms offered before the databases connect.
QStringList DefaultRewindWorkrooms();

// A batch number beginning with K or T carries a filament count worth printing.
bool BatchShowsFibers(const QString& trimmedBatch);

// The workroom digit of a workroom text: the first of 一车间 … 九车间 found
// in it ("十二车间" contains 二车间, so it gives 2), or empty.
QString RewindSourceOfWorkroom(const QString& workroom);

// "包纱来源" or "包纱来源（%s）".
QString RewindSourceCaption(const QString& source);
