/*
 * Turns text into a double or an int64_t in two stages: Shape checks the whole text against the
 * grammar and trims its blanks, then std::from_chars converts what is left. The UTF-16 overloads
 * narrow to ASCII first and then call the char ones, so both widths accept the same numbers. The
 * caller's value is written only after the last check has passed.
 */
#include "platform/Number.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace trelan {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The number's characters without the blanks around them, when the text
// follows the grammar (with or without a decimal point); else false.
bool Shape(std::string_view s, bool point, NumberSign sign, std::string_view* core) {
  size_t b = 0, e = s.size();
  while (b < e && Blank(s[b])) ++b;
  while (e > b && Blank(s[e - 1])) --e;
  size_t i = b;
  if (i < e && (s[i] == '+' || s[i] == '-')) {
    if (sign == NumberSign::kRefused) return false;
    ++i;
  }
  size_t digits = 0;
  bool seenPoint = false;
  for (; i < e; ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      ++digits;
    } else if (s[i] == '.' && point && !seenPoint) {
      seenPoint = true;
    } else {
      return false;
    }
  }
  // Refuses "", "+" and ".", so core is never empty on success and the callers may read core[0].
  if (digits == 0) return false;
  *core = s.substr(b, e - b);
  return true;
}

std::string Narrow(std::u16string_view text, bool* ok) {
  std::string s;
  s.reserve(text.size());
  *ok = true;
  for (char16_t c : text) {
    // The cast below keeps only the low byte: without this test U+0131 would become 0x31 and pass
    // as the digit 1.
    if (c > 0x7f) {
      *ok = false;
      return {};
    }
    s += static_cast<char>(c);
  }
  return s;
}

}  // namespace

bool ParseDecimal(std::string_view text, double* value, NumberSign sign) {
  std::string_view core;
  if (!Shape(text, true, sign, &core)) return false;
  // from_chars takes no "+", and reads "." whatever the locale.
  if (core[0] == '+') core.remove_prefix(1);
  double v = 0;
  auto [ptr, ec] = std::from_chars(core.data(), core.data() + core.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || ptr != core.data() + core.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool ParseDecimal(std::u16string_view text, double* value, NumberSign sign) {
  bool ok = false;
  std::string s = Narrow(text, &ok);
  return ok && ParseDecimal(std::string_view(s), value, sign);
}

bool ParseInteger(std::string_view text, int64_t* value, NumberSign sign) {
  std::string_view core;
  if (!Shape(text, false, sign, &core)) return false;
  if (core[0] == '+') core.remove_prefix(1);
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(core.data(), core.data() + core.size(), v, 10);
  // 9223372036854775808 passes Shape but is one past the largest int64_t, so from_chars reports it
  // out of range here.
  if (ec != std::errc() || ptr != core.data() + core.size()) return false;
  *value = v;
  return true;
}

bool ParseInteger(std::u16string_view text, int64_t* value, NumberSign sign) {
  bool ok = false;
  std::string s = Narrow(text, &ok);
  return ok && ParseInteger(std::string_view(s), value, sign);
}

}  // namespace trelan
