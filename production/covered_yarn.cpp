/*
 * Turns twist index texts into names and gives cards accessors to the process-wide material lists.
 */
#include "production/covered_yarn.h"

#include "production/erp_cfg.h"
#include "services/text_convert.h"

QString TwistNameOf(const QString& indexText) {
  int32_t index = DecimalToInt32(indexText).value_or(0);
  if (index < 0 || index >= int32_t(TwistNames.size())) return QString();
  return TwistNames[size_t(index)];
}

TMaterialLists TMaterialLists::ProcessWide() {
  // The lambdas put off the lists' first database read until one is called.
  return {[]() -> const TErpConfig& { return RawMaterialTypes(); },
          []() -> const TErpConfig& { return RawMaterialTraits(); }};
}
