#pragma once

#include "services/errors.h"

#include <QString>

#include <cstdint>
#include <optional>

// Conversions of typed and stored texts, shared by the window, the
// production data and the database layer.

// Characters with codes below 33 removed from both ends.
QString TrimText(const QString& text);

// A whole decimal number in the 32-bit range: an optional sign and digits,
// nothing else (no blanks). Empty when the text is anything else.
std::optional<int32_t> DecimalToInt32(const QString& text);

// Like DecimalToInt32, but a text that does not convert raises EConvertError
// naming the text.
int32_t StrToInt32(const QString& text);

// The error of a text that is not a whole number in range, in the words the
// run log has always used for it.
EConvertError InvalidInteger(const QString& text);
