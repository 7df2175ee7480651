#pragma once

#include <QString>

#include <memory>
#include <vector>

class TTechCard;
class TTechCardParamDef;
class TTechCardParamDefs;

// One parameter value of a card: a ct_technology column or a member of its
// parameters_json object.
class TTechCardParam {
 public:
  // Finds the code's definition in defs, adding (and registering) one when
  // the dictionary lacks the code.
  TTechCardParam(TTechCard* card, TTechCardParamDefs& defs, const QString& code,
                 const QString& value);

  TTechCard* Card;          // not owned
  TTechCardParamDef* Def;   // owned by the definitions list
  QString Value;
};

// The parameters of one card, owned, sorted by their definitions' Ord.
using TTechCardParams = std::vector<std::unique_ptr<TTechCardParam>>;
