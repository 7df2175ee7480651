#pragma once

#include "production/card_row.h"
#include "production/covered_yarn.h"
#include "production/tech_card_param.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class TTechCardParamDefs;

// One technology card (a ct_technology row of the ERP): its columns and the
// members of its parameters_json object as parameters, and its S and Z sides.
class TTechCard {
 public:
  // Builds the card from its row. Codes the dictionary lacks get a
  // definition in defs (and are registered there). Raises ETechCardException
  // when parameters_json is empty, not valid JSON or not an object; errors of
  // the definitions' registration and of the material lists pass through.
  // Warnings for undefined sides go to the run log.
  TTechCard(const TCardRow& row, TTechCardParamDefs& defs,
            const TMaterialLists& materials = TMaterialLists::ProcessWide());
  ~TTechCard();
  TTechCard(const TTechCard&) = delete;
  TTechCard& operator=(const TTechCard&) = delete;

  int32_t Id = 0;
  QString Number;
  QString Spec;
  QString BatchNum;
  bool NoTwist = false;  // double covered, no twist: p302 is the text "1"
  QString P32;
  std::array<std::unique_ptr<TCoveredYarn>, 2> Yarns;  // S side, Z side; owned
  QString Author;
  int64_t UpdatedAt = 0;
  // The row's updated_at exactly as the ERP gave it: what tells a cached
  // card from one edited since it was loaded.
  QString RowUpdatedAt;
  bool Outdated = false;
  TTechCardParams Params;  // sorted by their definitions' Ord

  // side 0 (S) or 1 (Z); any other side has no yarn.
  bool HasYarn(int side) const;
  TCoveredYarn* GetYarn(int side) const;
  // Not double covered and exactly one side present.
  bool IsSingleTwist() const;

  // A colour text as the labels print it: 兰 → 蓝, "/" → "+", 无 dropped unless
  // it is the whole text, and a lone 本 becomes 本色.
  static void NormalizeColour(QString& text);

  // The deepest nesting of arrays and objects a parameters_json may have.
  // Deeper texts are refused: turning a member back into text recurses once
  // per level.
  static constexpr int MaxJsonDepth = 256;
};
