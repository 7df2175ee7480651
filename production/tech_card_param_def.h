#pragma once

#include "services/errors.h"

#include <QString>

#include <array>
#include <cstdint>

// The data types a parameter code can have; db_dict.data_type names them.
enum TParamType {
  tcptStr,
  tcptInt,
  tcptFloat,
  tcptPercent,
  tcptDateTime,
  tcptDate,
  tcptTime,
  tcptTimestamp,
  tcptEnum,
  tcptMap,
};

// The type names as db_dict stores them, indexed by TParamType.
inline const std::array<QString, 10> TypeNames = {
    QStringLiteral("文字"), QStringLiteral("整数"),     QStringLiteral("浮点数"),
    QStringLiteral("百分比"), QStringLiteral("日期时间"), QStringLiteral("日期"),
    QStringLiteral("时间"), QStringLiteral("时间戳"),   QStringLiteral("枚举"),
    QStringLiteral("映射"),
};

// A technology card that cannot be read: an unknown parameter type in the
// dictionary, or parameters that are not a JSON object.
class ETechCardException : public EQingheError {
 public:
  using EQingheError::EQingheError;
};

// The definition of one parameter code (a db_dict row of ct_technology, or
// one made for a code the dictionary lacks).
class TTechCardParamDef {
 public:
  // A definition text "code = [*]caption [type]"; a text without "=" is a
  // bare code with no caption and the text type. Ord starts at 0.
  explicit TTechCardParamDef(const QString& defText = QString());

  // Matches the type text against TypeNames (see the source for the rules);
  // raises ETechCardException "未知的参数类型：%s" when nothing matches.
  void SetDataType(const QString& typeText);

  int32_t Ord = 0;
  QString FieldName;  // a ct_technology column, or "parameters_json." + member
  QString FieldCaption;
  QString DataType;  // for enum and map types only the part before ":"
  TParamType ParamType = tcptStr;
  bool AutoFilled = false;
  QString PickList;  // enum and map types: the part after the first ":"
};
