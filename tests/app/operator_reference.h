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
  // What the preview says under the sheet when it shows labels: that they
  // are small enough for their text to come out small; empty otherwise.
  QString PreviewNote;
  QStringList Positions;         // the job's labels by position name, in order
  QString Source;                // in front of each position on the rewound page
  QList<QStringList> Texts;      // each label's texts, sorted
  double PaperWidth = 0, PaperHeight = 0, OffsetTop = 0, OffsetLeft = 0;
  int Rows = 1, Cols = 1;
  // Cells left empty at the start of the partly used sheet (从第 N 个标签开始),
  // the first fed: the job's last sheet, as sheets go out last first.
  int Skipped = 0;
  int LabelsPerSheet() const { return Rows * Cols; }
  int Sheets() const {
    return Positions.isEmpty() ? 0
                               : (Skipped + Positions.size() + LabelsPerSheet() - 1) / LabelsPerSheet();
  }
  // The label (index into Positions) in cell `cell` of sheet `sheet`, both
  // from 0 in reading order; -1 for an empty cell. The partly used sheet
  // takes the job's last labels, as many as its free cells hold.
  int LabelAt(int sheet, int cell) const;
  // The texts of the cells of sheet `sheet` (from 0, reading order), one
  // list per cell, sorted, plus an empty last entry (nothing outside).
  QList<QStringList> SheetCells(int sheet) const;
};

// `numberTaken`: whether the number now in the active page's box was taken.
// `dpi`: the resolution the job goes out at (the test printer's 300, an
// export's 600).
TExpectedJob ExpectedJob(const TfmMain& w, bool numberTaken, int dpi = 300);

// A reprint of `positions` (indexes) of a job printed before, whose labels
// were `printed` then (positions and texts): on the window's sheet and start
// cell as they stand now; refused only for a sheet that cannot be printed.
TExpectedJob ExpectedReprint(const TfmMain& w, const TExpectedJob& printed, const QList<int>& positions);

// The reason a sheet cannot be printed at `dpi`, as the box says it; empty
// when it can: a paper without width or height, or cells too small for one
// line of text (20 dots each way) at that resolution.
QString SheetRefusal(double width, double height, int rows, int cols, int dpi);
// What the preview says of labels that print but are small (less than 12 mm
// wide or 7 mm high); empty for labels of a readable size.
QString SmallLabelNote(double width, double height, int rows, int cols);

// Characters below 33 off both ends, as every number and batch is read.
QString Trimmed(const QString& s);
