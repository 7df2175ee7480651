/*
 * Builds a technology card from the snapshot of its database row. The constructor checks and
 * parses parameters_json, turns columns and JSON members into parameters, then fills the card's
 * own fields and its two sides from the same data, and sorts the parameters last. Text columns
 * that are missing read as empty, and JSON members that are missing or of the wrong type fall back
 * to a default, so most gaps in the data do not stop a card from being built.
 */
#include "production/tech_card.h"

#include "production/erp_cfg.h"
#include "production/tech_card_param_defs.h"
#include "services/text_convert.h"
#include "services/run_log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

using TJson = nlohmann::ordered_json;

namespace {

// The first match wins. The pointer leads into row and is valid only while row is unchanged.
const TCardColumn* FindColumn(const TCardRow& row, const QString& name) {
  for (const TCardColumn& c : row)
    if (c.Name.compare(name, Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

QString ColumnText(const TCardRow& row, const QString& name) {
  const TCardColumn* c = FindColumn(row, name);
  return c ? c->Value : QString();
}

// A column read as an integer: NULL (or a column the row lacks) gives 0, any
// other text that is not a whole number in range is a conversion error.
int64_t ColumnLargeInt(const TCardRow& row, const QString& name) {
  const TCardColumn* c = FindColumn(row, name);
  if (!c || c->IsNull) return 0;
  bool ok = false;
  qlonglong v = c->Value.toLongLong(&ok, 10);
  // toLongLong ignores whitespace around the digits, so "12 " would parse; the extra test refuses
  // it.
  if (!ok || c->Value.contains(' '))
    throw InvalidInteger(c->Value);
  return v;
}

// How deep arrays and objects nest in a JSON text, strings skipped.
int JsonDepth(const std::string& text) {
  // A plain scan that also works on malformed text, so it can run before the parser. For
  // {"a":[1,"]"]} the depth goes 1, 2, 1, 0 and the result is 2, as the quoted bracket is skipped.
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      // A backslash covers just the next character, so an escaped quote does not end the string.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A member counts only when it is a JSON string; anything else (absent, a
// number, a Boolean, null) gives the default.
QString JsonText(const TJson& object, const char* name, const QString& def = QString()) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return def;
  return FromUtf8(it->get_ref<const std::string&>());
}

// A member that is a JSON number, as a whole number; a fraction is cut off.
std::optional<int64_t> JsonLargeInt(const TJson& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  // is_number_integer is also true for unsigned values, so this test must come first to catch
  // those too large for int64_t.
  if (it->is_number_unsigned()) {
    uint64_t v = it->get<uint64_t>();
    if (v > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return int64_t(v);
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    double v = std::trunc(it->get<double>());
    // Written as a negation so that NaN is refused too. The bounds lie just inside the int64_t
    // range, beyond which the cast is undefined.
    if (!(v >= -9.2e18 && v <= 9.2e18)) return std::nullopt;
    return int64_t(v);
  }
  return std::nullopt;
}

// A member's value as a parameter text: a string as it is, anything else as
// its JSON text.
QString MemberText(const TJson& value) {
  if (value.is_string()) return FromUtf8(value.get_ref<const std::string&>());
  // A number 12 gives "12", null gives "null", and an object or array its compact JSON.
  return FromUtf8(value.dump());
}

// The JSON member names behind one side's fields, which let FillSide serve both sides.
struct TSideCodes {
  const char* Twist;
  const char* P27;
  const char* P28;
  const char* P29;
  const char* P13;
  const char* P14;
  const char* P15;
  const char* Twist2;
  const char* MaterialType;
  const char* MaterialTrait;
  const char* P16;
};

// Indexed by side, S then Z. The entries are positional and must follow the field order of
// TSideCodes.
constexpr TSideCodes SideCodes[2] = {
    {"p294", "p27", "p28", "p29", "p13", "p14", "p15", "p213", "p303", "p304", "p16"},
    {"p300", "p296", "p292", "p299", "p130", "p131", "p132", "p214", "p305", "p306", "p133"},
};

void FillSide(TCoveredYarn& yarn, const TJson& json, const TSideCodes& codes,
              const QString& twist, const TMaterialLists& materials) {
  yarn.Twist = twist;
  yarn.P27 = JsonText(json, codes.P27);
  yarn.P28 = JsonText(json, codes.P28);
  yarn.P29 = JsonText(json, codes.P29);
  // Must precede the copy, so that P29Copy holds the normalized colour as well.
  TTechCard::NormalizeColour(yarn.P29);
  yarn.P29Copy = yarn.P29;
  yarn.P13 = JsonText(json, codes.P13);
  yarn.P14 = JsonText(json, codes.P14);
  yarn.P15 = JsonText(json, codes.P15);
  // An absent member counts as index 0 and so gets the name 无, not an empty text.
  yarn.Twist2 = TwistNameOf(JsonText(json, codes.Twist2, QStringLiteral("0")));
  yarn.MaterialType = materials.Types().ReadValue(JsonText(json, codes.MaterialType));
  yarn.MaterialTrait = materials.Traits().ReadValue(JsonText(json, codes.MaterialTrait));
  yarn.P16 = JsonText(json, codes.P16);
  TTechCard::NormalizeColour(yarn.P16);
  yarn.P16Copy = yarn.P16;
}

}  // namespace

TTechCard::TTechCard(const TCardRow& row, TTechCardParamDefs& defs,
                     const TMaterialLists& materials) {
  // Read here because refuse may need it before Number is set.
  const QString idText = ColumnText(row, QStringLiteral("number"));
  auto refuse = [&](const char* what) {
    throw ETechCardException(QStringLiteral("%1，工艺单号：%2 包纱批号：%3")
                                 .arg(QString::fromUtf8(what), idText,
                                      ColumnText(row, QStringLiteral("batch_num"))));
  };

  const std::string jsonText = ColumnText(row, QStringLiteral("parameters_json")).toStdString();
  // A NULL or missing column ends here too, since its text is empty.
  if (jsonText.find_first_not_of(" \t\r\n") == std::string::npos) refuse("工艺单参数为空");
  if (JsonDepth(jsonText) > MaxJsonDepth) refuse("工艺单参数嵌套层数过多");
  // With exceptions off, a syntax error gives a discarded value, which the is_object test refuses
  // along with arrays and plain values.
  const TJson json = TJson::parse(jsonText, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) refuse("工艺单参数不是有效的JSON对象");

  for (const TCardColumn& column : row) {
    // parameters_json is left out as a column because its members become parameters of their own
    // below.
    if (column.Name.startsWith(QLatin1String("parameters"))) continue;
    Params.push_back(std::make_unique<TTechCardParam>(this, defs, column.Name, column.Value));
  }
  // The prefix keeps a member apart from a column of the same name: "id" becomes
  // "parameters_json.id".
  for (const auto& [name, value] : json.items())
    Params.push_back(std::make_unique<TTechCardParam>(
        this, defs, QStringLiteral("parameters_json.") + FromUtf8(name), MemberText(value)));

  NoTwist = JsonText(json, "p302", QStringLiteral("0")) == QLatin1String("1");

  Id = int32_t(ColumnLargeInt(row, QStringLiteral("id")));
  Number = ColumnText(row, QStringLiteral("number"));
  Spec = ColumnText(row, QStringLiteral("spec"));
  BatchNum = ColumnText(row, QStringLiteral("batch_num"));
  P32 = JsonText(json, "p32");

  static const char* const Warnings[2] = {"工艺单的S捻未定义，工艺单号：%1 包纱批号：%2",
                                          "工艺单的Z捻未定义，工艺单号：%1 包纱批号：%2"};
  for (int side = 0; side < 2; ++side) {
    const QString twist = TwistNameOf(JsonText(json, SideCodes[side].Twist, QStringLiteral("0")));
    // Side 0 expects "S" (index 1) and side 1 "Z" (index 2). With p294 "1", p300 "0" and no
    // NoTwist, only the S side is made and the Z side is logged. NoTwist makes both sides whatever
    // their indexes.
    if (NoTwist || twist == TwistNames[size_t(side) + 1]) {
      Yarns[size_t(side)] = std::make_unique<TCoveredYarn>(this, side);
      FillSide(*Yarns[size_t(side)], json, SideCodes[side], twist, materials);
    } else {
      // Relies on Number and BatchNum having been set above.
      LogWarning(QString::fromUtf8(Warnings[side]).arg(Number, BatchNum));
    }
  }

  const QString updatedAtText = ColumnText(row, QStringLiteral("updated_at"));
  RowUpdatedAt = updatedAtText;
  // p_name is the author while the JSON's p_updated_at text equals the row's updated_at; once they
  // differ, the author column is used.
  if (JsonText(json, "p_updated_at") == updatedAtText) {
    Author = JsonText(json, "p_name");
    std::optional<int64_t> jsonTime = JsonLargeInt(json, "p_updated_at");
    UpdatedAt = jsonTime ? *jsonTime : ColumnLargeInt(row, QStringLiteral("updated_at"));
  } else {
    Author = ColumnText(row, QStringLiteral("author"));
    UpdatedAt = ColumnLargeInt(row, QStringLiteral("updated_at"));
  }

  Outdated = JsonText(json, "p_outdated") == QLatin1String("1");

  // Stable, so parameters with equal Ord keep the order they were added in: columns first, then
  // JSON members.
  std::stable_sort(Params.begin(), Params.end(),
                   [](const auto& a, const auto& b) { return a->Def->Ord < b->Def->Ord; });
}

TTechCard::~TTechCard() = default;

bool TTechCard::HasYarn(int side) const { return GetYarn(side) != nullptr; }

TCoveredYarn* TTechCard::GetYarn(int side) const {
  if (side < 0 || side > 1) return nullptr;
  return Yarns[size_t(side)].get();
}

// The inequality is an exclusive or: both sides present, or neither, gives false.
bool TTechCard::IsSingleTwist() const { return !NoTwist && HasYarn(0) != HasYarn(1); }

void TTechCard::NormalizeColour(QString& text) {
  text.replace(QStringLiteral("兰"), QStringLiteral("蓝"));
  text.replace('/', '+');
  const QString none = QStringLiteral("无");
  if (text != none && text.contains(none)) text.remove(none);
  // Comes last so that a text the removal has cut down to 本 is completed too: 无本 becomes 本, then
  // 本色.
  if (text == QStringLiteral("本")) text = QStringLiteral("本色");
}
