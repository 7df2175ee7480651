/*
 * Builds the input that the label tests share. FullEntries() is the base, and NoContentEntries()
 * and Numbered() change a copy of it, so a changed value there moves the expectations of many
 * tests.
 */
#include "tests/labels/label_test_data.h"

// Quality index 1 picks the first real grade, after "无". The positions cover the mixed twist: an S
// in the tier, no S, and an S in the machine part.
TLabelEntries FullEntries() {
  TLabelEntries e;
  e.CySpec = QStringLiteral("20D/70D");
  e.CyNo = QStringLiteral("K1234");
  e.DirsIndex = 0;
  e.NylonClass = QStringLiteral("半光");
  e.NylonGloss = QStringLiteral("有光");
  e.QualityIndex = 1;
  e.QualityItems = {QStringLiteral("无"), QStringLiteral("优等品①"), QStringLiteral("一等品②"),
                    QStringLiteral("一等品A③")};
  e.Date = QDate(2024, 3, 1);
  e.Positions = {QStringLiteral("12L01S1"), QStringLiteral("12L01X1"), QStringLiteral("S5L01X1")};
  return e;
}

TLabelEntries NoContentEntries() {
  TLabelEntries e = FullEntries();
  e.IncludeVLK = e.IncludeNylonSpec = e.IncludeNylonFibers = e.IncludeCyInfo =
      e.IncludeNylonCharacter = e.IncludeDateAndPos = e.IncludeQualityLevel = false;
  return e;
}

// Names count from 1 while indexes count from 0: index 0 is P1. A count of 0 leaves no positions.
TLabelEntries Numbered(int count) {
  TLabelEntries e = FullEntries();
  e.Positions.clear();
  for (int i = 1; i <= count; ++i) e.Positions.append(QStringLiteral("P%1").arg(i));
  return e;
}

QVector<int> AllIndexes(int count) {
  QVector<int> v;
  for (int i = 0; i < count; ++i) v.append(i);
  return v;
}

TSheetSpec Sheet(double w, double h, int rows, int cols, double top, double left) {
  TSheetSpec s;
  s.PaperWidth = w;
  s.PaperHeight = h;
  s.Rows = rows;
  s.Cols = cols;
  s.OffsetTop = top;
  s.OffsetLeft = left;
  return s;
}

std::string Str(const TRect& r) {
  return "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
         std::to_string(r.Right) + "," + std::to_string(r.Bottom) + ")";
}
