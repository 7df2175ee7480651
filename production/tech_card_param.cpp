/*
 * Ties a value to its code's definition; defs must outlive the parameter, which keeps Def.
 */
#include "production/tech_card_param.h"

#include "production/tech_card_param_defs.h"

TTechCardParam::TTechCardParam(TTechCard* card, TTechCardParamDefs& defs, const QString& code,
                               const QString& value)
    : Card(card), Def(&defs.FindOrAdd(code)), Value(value) {}
