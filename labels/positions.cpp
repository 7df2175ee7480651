/*
 * Builds ordered spindle position names from a machine number. Both builders return an empty list
 * for an empty machine. The covered one derives positions per section from the spindle count, but
 * takes its sections from the given range without checking them against the section count.
 */
#include "labels/positions.h"

int JCountForSpindles(int spindleCount) {
  switch (spindleCount) {
    case 288: return 9;
    case 312: return 13;
    default: return 8;
  }
}

int PositionsPerJ(int spindleCount) { return spindleCount == 312 ? 6 : 8; }

QStringList BuildCoveredNames(const QString& machine, int spindleCount, const TCoveredRange& r) {
  QStringList names;
  if (machine.isEmpty()) return names;
  const bool tiers[2] = {r.LayerUpper, r.LayerLower};
  const bool sides[2] = {r.SideL, r.SideR};
  const int perJ = PositionsPerJ(spindleCount);
  for (int t = 0; t < 2; ++t) {
    if (!tiers[t]) continue;
    const QChar tier = QLatin1Char("SX"[t]);
    for (int s = 0; s < 2; ++s) {
      if (!sides[s]) continue;
      const QString prefix = machine + QLatin1Char("LR"[s]);
      for (int j = r.StartJ; j <= r.EndJ; ++j) {
        const QString jText = QString::asprintf("%2.2d", j);
        // Machine 5 with 312 spindles, side L, J 1, tier S gives 5L01S1 to 5L01S6.
        for (int p = 1; p <= perJ; ++p)
          names.append(prefix + jText + tier + QString::number(p));
      }
    }
  }
  return names;
}

QStringList BuildRewoundNames(const QString& machine, int positions) {
  QStringList names;
  if (machine.isEmpty()) return names;
  QString m = machine;
  bool ok = false;
  // A whole decimal integer within int's range: an optional sign and
  // digits, nothing else (no spaces, no other base).
  qlonglong v = machine.toLongLong(&ok, 10);
  // So 7 and 007 both become 07, while A7 stays as typed.
  if (ok && !machine.contains(' ') && v >= INT_MIN && v <= INT_MAX)
    m = QString::asprintf("%2.2d", int(v));
  for (int p = 1; p <= positions; ++p) names.append('D' + m + QString::asprintf("%2.2d", p));
  return names;
}
