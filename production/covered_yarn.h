#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class TErpConfig;
class TTechCard;

// Twist names by the index a twist parameter holds: none, S, Z.
inline const std::array<QString, 3> TwistNames = {QStringLiteral("无"), QStringLiteral("S"),
                                                  QStringLiteral("Z")};

// The name of a twist parameter's text: the index read as a whole number (a
// text that is not one counts as 0). An index outside 0 to 2 names no twist:
// empty.
QString TwistNameOf(const QString& indexText);

// Where a card finds the display names of its raw-material codes. By default
// the process-wide ERP lists (created on first use); tests and the fuzz
// target give lists of their own.
struct TMaterialLists {
  std::function<const TErpConfig&()> Types;
  std::function<const TErpConfig&()> Traits;
  static TMaterialLists ProcessWide();
};

// One side of a technology card: side 0 the S twist (upper layer), side 1 the
// Z twist (lower layer). Owned by its card, which fills the fields from its
// parameters when it is built.
class TCoveredYarn {
 public:
  TCoveredYarn(TTechCard* card, int32_t side) : Card(card), Side(side) {}

  TTechCard* Card;  // not owned
  int32_t Side;
  QString Twist;  // a TwistNames entry
  QString P27;
  QString P28;
  QString P29;  // a colour, normalized
  QString P29Copy;
  QString P13;
  QString P14;
  QString P15;
  QString Twist2;         // a TwistNames entry, empty for an index outside 0 to 2
  QString MaterialType;   // display name from "原料类型", empty when not listed
  QString MaterialTrait;  // display name from "原料特性", empty when not listed
  QString P16;            // a colour, normalized
  QString P16Copy;
};
