#pragma once

#include <QString>
#include <QStringList>

// Names and order of the spindle positions of a covering machine (BF) and of
// a rewinding machine (DT).

// Sections (J) per side and tier, and positions per section, by spindle count:
// 256 (and any other count) 8 x 8, 288 9 x 8, 312 13 x 6.
int JCountForSpindles(int spindleCount);
int PositionsPerJ(int spindleCount);

struct TCoveredRange {
  bool SideL = false, SideR = false;
  bool LayerUpper = false, LayerLower = false;  // S and X tiers
  int StartJ = 1, EndJ = 1;
};

// Tier S before X, side L before R, then J, then position:
// "%s%s%2.2d%s%d" from machine, side letter, J, tier letter, position.
// machine is used as given (the caller trims it); empty gives no names.
QStringList BuildCoveredNames(const QString& machine, int spindleCount, const TCoveredRange& range);

// "D%s%2.2d": a machine number that reads as a decimal integer is written with
// at least two digits, anything else as typed. positions is 60 or 0.
QStringList BuildRewoundNames(const QString& machine, int positions);
