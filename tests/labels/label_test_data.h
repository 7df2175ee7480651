#pragma once

#include "labels/geometry.h"
#include "labels/label_entries.h"
#include "labels/sheet_layout.h"

#include <QVector>

#include <string>

// Entries as an operator fills them for machine 12: every line and the
// quality mark on, batch K1234, spec 20D/70D, twist 上S下Z, nylon
// 半光 有光, date 2024-03-01.
TLabelEntries FullEntries();
// The same with every content box cleared.
TLabelEntries NoContentEntries();
// The same with positions named P1, P2, ... so a drawn or printed date line
// tells which label went where.
TLabelEntries Numbered(int count);
// Entries 0 to count - 1, every label of such a job.
QVector<int> AllIndexes(int count);
// A sheet of paper w x h mm, rows x cols labels, shifted by the offsets.
TSheetSpec Sheet(double w, double h, int rows, int cols, double top = 0, double left = 0);
// "(left,top,right,bottom)", for readable failures.
std::string Str(const TRect& r);
