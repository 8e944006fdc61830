// The one grammar of numbers given as text, shared by the window's fields,
// trelan-cli and trelan-data, so that the same text means the same number
// everywhere:
//
//   [blanks] [sign] digits [ "." [digits] ] [blanks]
//   [blanks] [sign] "." digits [blanks]
//
// blanks are spaces and tabs; the sign ("+" or "-") only where the caller
// allows it; at least one digit; one decimal point "." whatever the
// locale. Nothing else: no exponent, no hexadecimal form, no "inf" or
// "nan", no thousands separator, no decimal comma. A value that does not
// fit (a decimal whose magnitude overflows a double, an integer outside
// int64) is refused, so every accepted decimal is finite.
#pragma once

#include <cstdint>
#include <string_view>

namespace trelan {

enum class NumberSign { kAllowed, kRefused };

// A decimal number; false (and *value untouched) for any other text.
bool ParseDecimal(std::string_view text, double* value, NumberSign sign = NumberSign::kAllowed);
bool ParseDecimal(std::u16string_view text, double* value, NumberSign sign = NumberSign::kAllowed);

// A whole number: the decimal grammar without the decimal point.
bool ParseInteger(std::string_view text, int64_t* value, NumberSign sign = NumberSign::kAllowed);
bool ParseInteger(std::u16string_view text, int64_t* value, NumberSign sign = NumberSign::kAllowed);

}  // namespace trelan
