#include "tests/labels/label_test_data.h"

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
