/*
 * Parses a definition text into field name, caption, auto-fill mark and data type. The constructor
 * splits the text and leaves the type part to SetDataType, whose exception for an unknown type
 * passes through.
 */
#include "production/tech_card_param_def.h"

#include "services/text_convert.h"

TTechCardParamDef::TTechCardParamDef(const QString& defText) {
  QString text = TrimText(defText);
  qsizetype eq = text.indexOf('=');
  if (eq < 0) {
    FieldName = text;
    SetDataType(QString());
    return;
  }
  // For "p27 = *Width [整数]" the name is "p27", AutoFilled is true, the caption "Width" and the
  // type tcptInt.
  FieldName = TrimText(text.left(eq));
  FieldCaption = TrimText(text.mid(eq + 1));
  AutoFilled = FieldCaption.startsWith('*');
  if (AutoFilled) FieldCaption.remove(0, 1);
  qsizetype open = FieldCaption.indexOf('[');
  // Without a "]" after the "[", the caption keeps its bracket and the type is text.
  qsizetype close = open < 0 ? -1 : FieldCaption.indexOf(']', open + 1);
  if (close >= 0) {
    QString type = TrimText(FieldCaption.mid(open + 1, close - open - 1));
    FieldCaption = TrimText(FieldCaption.left(open));
    SetDataType(type);
  } else {
    SetDataType(QString());
  }
}

void TTechCardParamDef::SetDataType(const QString& typeText) {
  QString text = TrimText(typeText);
  if (text.isEmpty()) text = TypeNames[tcptStr];
  // A name matches when it is the whole text or occurs anywhere followed by
  // ":"; the order of TypeNames decides between several matches.
  for (size_t i = 0; i < TypeNames.size(); ++i) {
    const QString& name = TypeNames[i];
    // "日期时间:" also contains "时间:", but tcptDateTime is tried first and wins.
    if (text != name && !text.contains(name + ':')) continue;
    DataType = text;
    ParamType = TParamType(i);
    PickList.clear();
    if (ParamType == tcptEnum || ParamType == tcptMap) {
      qsizetype colon = text.indexOf(':');
      if (colon >= 0) {
        PickList = text.mid(colon + 1);
        // "枚举:a:b" leaves DataType "枚举" and PickList "a:b".
        DataType = text.left(colon);
      }
    }
    return;
  }
  throw ETechCardException(QStringLiteral("未知的参数类型：%1").arg(text));
}
