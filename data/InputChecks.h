// The framework's validation prompts and the checks of typed values that
// use them, shared by the screens' data exchange and the command-line tool.
// Each check returns the prompt a screen shows, with its limits put in, or
// nothing when the value is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace trelan {

// As the framework's string table holds them: %1 and %2 stand for limits.
inline constexpr char16_t kPromptParseReal[] = u"Enter a number.";
inline constexpr char16_t kPromptParseInt[] = u"Enter an integer.";
inline constexpr char16_t kPromptParseIntRange[] = u"Enter an integer between %1 and %2.";
inline constexpr char16_t kPromptParseStringSize[] = u"Enter no more than %1 characters.";

// A 32-bit integer in the program's number grammar (platform/Number.h):
// kPromptParseInt.
std::optional<std::u16string> CheckIntegerText(const std::u16string& text, int32_t* value);
// lo..hi: kPromptParseIntRange with lo and hi.
std::optional<std::u16string> CheckRange(int32_t value, int32_t lo, int32_t hi);
// At most maxChars characters: kPromptParseStringSize with maxChars.
std::optional<std::u16string> CheckMaxChars(const std::u16string& text, size_t maxChars);

}  // namespace trelan
