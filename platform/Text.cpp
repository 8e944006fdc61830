#include "platform/Text.h"

#include <locale.h>

#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace trelan {
namespace {

// windows-1250, bytes 80..FF. The five bytes the code page leaves undefined
// (81, 83, 88, 90, 98) map to the control characters of the same value, so
// that every byte survives a round trip.
constexpr char16_t kHigh[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Writes v with `decimals` digits after the point, as printf's "%.Nf"
// writes it in the default rounding mode: the exact binary value rounded
// to nearest, ties to even, the sign of a negative value (or -0) kept when
// it rounds to zero. Returns the length, or 0 when v is out of the range
// worked exactly here (inf, nan, beyond 2^63, more than 9 decimals).
size_t FixedDecimal(double v, int decimals, char* out) {
  if (decimals > 9) return 0;
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const bool negative = bits >> 63;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) return 0;
  int exponent;  // v = mantissa * 2^exponent
  if (biased == 0) {
    exponent = -1074;
  } else {
    mantissa |= uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  if (exponent > 10) return 0;
  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // mantissa * scale < 2^53 * 2^30: exact in 128 bits, as is the shift.
  unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * scale;
  unsigned __int128 q;
  if (exponent >= 0) {
    q = scaled << exponent;
  } else if (exponent < -120) {
    q = 0;  // below half a unit of the last decimal
  } else {
    const int shift = -exponent;
    q = scaled >> shift;
    const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
  }
  const unsigned __int128 whole = q / scale;
  if (whole >> 63) return 0;
  uint64_t fraction = static_cast<uint64_t>(q % scale);
  char* o = out;
  if (negative) *o++ = '-';
  o = std::to_chars(o, o + 20, static_cast<uint64_t>(whole)).ptr;
  if (decimals > 0) {
    *o++ = '.';
    for (int i = decimals - 1; i >= 0; --i, fraction /= 10) o[i] = static_cast<char>('0' + fraction % 10);
    o += decimals;
  }
  return static_cast<size_t>(o - out);
}

// A format of one conversion "%[width][.precision]f" or "%[width]d" (no
// flags, no length modifier) with plain text around it, as every number of
// the screens is formatted, written without printf's multi-precision
// arithmetic: listings format thousands.
struct OneNumber {
  char text[200];
  size_t length = 0;
};

// False, with nothing taken from args, for any other format and for a
// number FixedDecimal leaves to printf.
bool FormatOneNumber(const char* fmt, va_list args, OneNumber* out) {
  const char* percent = std::strchr(fmt, '%');
  if (!percent) return false;
  const char* p = percent + 1;
  if (*p == '0') return false;  // the zero flag
  int width = 0, precision = -1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    width = width * 10 + (*p - '0');
    if (width > 100) return false;
  }
  if (*p == '.') {
    precision = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p) {
      precision = precision * 10 + (*p - '0');
      if (precision > 9) return false;
    }
  }
  const char conversion = *p++;
  if ((conversion != 'f' && conversion != 'd') || (conversion == 'd' && precision >= 0) || std::strchr(p, '%'))
    return false;
  const size_t prefix = static_cast<size_t>(percent - fmt), suffix = std::strlen(p);
  char number[40];
  size_t length;
  va_list copy;
  va_copy(copy, args);
  if (conversion == 'f')
    length = FixedDecimal(va_arg(copy, double), precision < 0 ? 6 : precision, number);
  else
    length = static_cast<size_t>(std::to_chars(number, number + sizeof number, va_arg(copy, int)).ptr - number);
  va_end(copy);
  const size_t pad = length < static_cast<size_t>(width) ? static_cast<size_t>(width) - length : 0;
  if (length == 0 || prefix + pad + length + suffix > sizeof out->text) return false;
  char* o = out->text;
  std::memcpy(o, fmt, prefix);
  std::memset(o + prefix, ' ', pad);
  std::memcpy(o + prefix + pad, number, length);
  std::memcpy(o + prefix + pad + length, p, suffix);
  out->length = prefix + pad + length + suffix;
  return true;
}

// printf in the C locale for as long as it lives: numbers keep their
// decimal point whatever locale the process runs in. The window toolkit
// takes the user's, which may want a comma, where the screens of the device
// and the order files on the server have a point.
class CLocaleScope {
public:
  CLocaleScope() : previous_(Locale() ? uselocale(Locale()) : static_cast<locale_t>(0)) {}
  ~CLocaleScope() {
    if (previous_) uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
  static locale_t Locale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
  }
  locale_t previous_;
};

std::string VFormat(const char* fmt, va_list args) {
  if (OneNumber fast; FormatOneNumber(fmt, args, &fast)) return std::string(fast.text, fast.length);
  CLocaleScope cLocale;
  char small[256];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::vector<char> big(n + 1);
  std::vsnprintf(big.data(), big.size(), fmt, args);
  return std::string(big.data(), n);
}

}  // namespace

std::u16string AnsiToWide(const char* text, size_t maxLen) {
  std::u16string out;
  if (!text) return out;
  size_t n = 0;
  while (n < maxLen && text[n] != 0) ++n;
  out.resize(n);
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    out[i] = b < 0x80 ? char16_t(b) : kHigh[b - 0x80];
  }
  return out;
}

int AnsiByteOf(char16_t c) {
  if (c < 0x80) return c;
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}

std::string WideToAnsi(const std::u16string& text, bool* lossless) {
  std::string out;
  out.reserve(text.size());
  bool ok = true;
  for (char16_t c : text) {
    int b = AnsiByteOf(c);
    if (b < 0) {
      ok = false;
      b = '?';
    }
    out.push_back(static_cast<char>(b));
  }
  if (lossless) *lossless = ok;
  return out;
}

std::string WideToUtf8(const std::u16string& text) {
  std::string out;
  AppendUtf8(text, &out);
  return out;
}

void AppendUtf8(std::u16string_view text, std::string* utf8) {
  std::string& out = *utf8;
  const size_t start = out.size();
  // At most three bytes per unit (a surrogate pair: four for two).
  out.resize(start + 3 * text.size());
  char* o = out.data() + start;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {  // most of every text
      *o++ = char(c);
      continue;
    }
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *o++ = char(0xC0 | (c >> 6));
      *o++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = char(0xE0 | (c >> 12));
      *o++ = char(0x80 | ((c >> 6) & 0x3F));
      *o++ = char(0x80 | (c & 0x3F));
    } else {
      *o++ = char(0xF0 | (c >> 18));
      *o++ = char(0x80 | ((c >> 12) & 0x3F));
      *o++ = char(0x80 | ((c >> 6) & 0x3F));
      *o++ = char(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

std::u16string Utf8ToWide(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  auto cont = [&](size_t k) { return k < n && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80; };
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    uint32_t c;
    size_t len;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
      c = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F);
      len = 2;
      if (c < 0x80) c = 0xFFFD;
    } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      c = ((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      len = 3;
      if (c < 0x800 || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
    } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      c = ((b & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
      len = 4;
      if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
    } else {
      c = 0xFFFD;
      len = 1;
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

void PutField(char* field, size_t width, const std::string& text) {
  if (width == 0) return;
  std::memset(field, 0, width);
  size_t n = std::min(text.size(), width - 1);
  size_t zero = text.find('\0');
  if (zero != std::string::npos) n = std::min(n, zero);
  std::memcpy(field, text.data(), n);
}

std::string GetField(const char* field, size_t width) {
  const void* zero = std::memchr(field, 0, width);
  size_t n = zero ? static_cast<const char*>(zero) - field : width;
  return std::string(field, n);
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = VFormat(fmt, args);
  va_end(args);
  return s;
}

std::u16string WFormat(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  if (OneNumber fast; FormatOneNumber(fmt, args, &fast)) {
    va_end(args);
    return AnsiToWide(fast.text, fast.length);
  }
  std::string s = VFormat(fmt, args);
  va_end(args);
  return AnsiToWide(s.data(), s.size());
}

std::u16string ToWide(long long n) { return WFormat("%lld", n); }

}  // namespace trelan
