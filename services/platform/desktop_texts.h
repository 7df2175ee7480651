#pragma once

#include <QString>
#include <QStringList>

// What the operator's desktop calls things, and where Qt's own texts live on
// this system. One source file per system, chosen by the build.

// The folders that may hold Qt's own translations (qtbase_zh_CN.qm), the
// first that has the file wins.
QStringList QtTranslationFolders();

// The second line of the printer set-up note: where a printer's settings are
// made to last beyond this run.
QString LastingPrinterSettingsNote();
