// Text conversions: the device's 8-bit code page (windows-1250), UTF-16 in
// memory, UTF-8 for the terminal and the host's file names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trelan {

// windows-1250 bytes up to the first zero byte (or maxLen bytes) to UTF-16.
std::u16string AnsiToWide(const char* text, size_t maxLen = std::string::npos);
inline std::u16string AnsiToWide(const std::string& text) { return AnsiToWide(text.data(), text.size()); }

// UTF-16 to windows-1250; a character the code page lacks becomes '?', and
// *lossless (when given) becomes false.
std::string WideToAnsi(const std::u16string& text, bool* lossless = nullptr);

// The windows-1250 byte of one UTF-16 unit, or -1 when the code page lacks it.
int AnsiByteOf(char16_t c);

std::string WideToUtf8(const std::u16string& text);
// Appends the UTF-8 form of text to *out (as WideToUtf8 converts it).
void AppendUtf8(std::u16string_view text, std::string* out);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToWide(const std::string& text);

// Copies a text into a fixed 8-bit field of width bytes: at most width - 1
// bytes and a zero byte; the rest of the field is zero.
void PutField(char* field, size_t width, const std::string& text);
// The text of a fixed 8-bit field: up to its first zero byte or its end.
std::string GetField(const char* field, size_t width);

// printf-style formatting into a std::string / a UTF-16 text (ASCII formats).
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::u16string WFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Unit text of a number for messages.
std::u16string ToWide(long long n);

}  // namespace trelan
