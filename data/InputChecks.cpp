/*
 * Checks typed values without keeping any state: text is parsed to a 32-bit number first, and that
 * number can then go to the range check.
 */
#include "data/InputChecks.h"

#include <initializer_list>

#include "platform/Number.h"
#include "platform/Text.h"

namespace trelan {
namespace {

// The prompt with %1, %2, ... replaced by the given numbers.
std::u16string Fill(const char16_t* prompt, std::initializer_list<long long> args) {
  std::u16string out;
  for (const char16_t* p = prompt; *p; ++p) {
    // args.size() marks an ordinary character. With two limits "%2" gives k = 1 and is replaced,
    // while "%3" gives k = 2 and is copied as it stands.
    const size_t k = p[0] == u'%' && p[1] >= u'1' && p[1] <= u'9' ? static_cast<size_t>(p[1] - u'1') : args.size();
    if (k < args.size()) {
      out += ToWide(args.begin()[k]);
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

std::optional<std::u16string> CheckIntegerText(const std::u16string& text, int32_t* value) {
  int64_t v = 0;
  // Parsing into 64 bits lets 2147483648 be refused instead of wrapping; *value is then left
  // unwritten.
  if (!ParseInteger(text, &v) || v < INT32_MIN || v > INT32_MAX) return std::u16string(kPromptParseInt);
  *value = static_cast<int32_t>(v);
  return std::nullopt;
}

std::optional<std::u16string> CheckRange(int32_t value, int32_t lo, int32_t hi) {
  if (value >= lo && value <= hi) return std::nullopt;
  return Fill(kPromptParseIntRange, {lo, hi});
}

std::optional<std::u16string> CheckMaxChars(const std::u16string& text, size_t maxChars) {
  if (text.size() <= maxChars) return std::nullopt;
  return Fill(kPromptParseStringSize, {static_cast<long long>(maxChars)});
}

}  // namespace trelan
