#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Conversions of the production data's texts, shared by cards and machines.

// Characters with codes below 33 removed from both ends.
QString TrimProductionText(const QString& text);

// A whole decimal number in the 32-bit range: an optional sign and digits,
// nothing else (no blanks). Empty when the text is anything else.
std::optional<int32_t> DecimalToInt32(const QString& text);

// Like DecimalToInt32, but a text that does not convert raises EConvertError
// naming the text.
int32_t StrToInt32(const QString& text);
