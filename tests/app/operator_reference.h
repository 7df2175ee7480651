#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TfmMain;

// What the operator's window must print, worked out afresh from what the
// active page shows (its boxes, buttons and entries, the sheet settings and
// the highlighted rows), by rules written here once more rather than taken
// from the program: the positions of the machine, the texts of each label,
// the sheet, or the reason nothing may be printed.
struct TExpectedJob {
  // The first reason 打印 must give instead of printing, as its box says it;
  // empty when it prints. The rules that need a database or an earlier state
  // are not guessed: see NumberMaybeNotTaken.
  QString Refusal;
  // The machine number in the box may not have been taken (typed without
  // Enter and the box not left): 打印 may then refuse with that reason.
  bool NumberMaybeNotTaken = false;
  QString NumberNotTakenText;
  QStringList Positions;         // the job's labels by position name, in order
  QString Source;                // in front of each position on the rewound page
  QList<QStringList> Texts;      // each label's texts, sorted
  double PaperWidth = 0, PaperHeight = 0, OffsetTop = 0, OffsetLeft = 0;
  int Rows = 1, Cols = 1;
  int LabelsPerSheet() const { return Rows * Cols; }
  int Sheets() const { return (Positions.size() + LabelsPerSheet() - 1) / LabelsPerSheet(); }
  // The texts of the cells of sheet `sheet` (from 0, reading order), one
  // list per cell, sorted, plus an empty last entry (nothing outside).
  QList<QStringList> SheetCells(int sheet) const;
};

// `numberTaken`: whether the number now in the active page's box was taken.
TExpectedJob ExpectedJob(const TfmMain& w, bool numberTaken);

// Characters below 33 off both ends, as every number and batch is read.
QString Trimmed(const QString& s);
