// Case-insensitive comparison and substring search of 8-bit texts
// (windows-1250) in Serbian Latin alphabetical order: C, Č, Ć, D, Đ, ...,
// S, Š, T, ..., Z, Ž. The goods index orders its text keys with
// CompareFolded; the name searches over customers and goods use FindFolded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trelan {

// The sort value of every byte. Upper- and lower-case forms of the ASCII
// letters and of the ten Serbian letters share one value; every other byte
// keeps a value of its own.
extern const unsigned char FoldTable[256];

// REQUIRES: a and b are zero-terminated.
// Negative, zero or positive as a sorts before, equal to or after b under
// FoldTable; a text that is a prefix of another sorts first. Callers use
// only the sign.
int CompareFolded(const char* a, const char* b);

// REQUIRES: text and pattern are zero-terminated.
// The byte position of the first place in text where pattern occurs under
// FoldTable, or -1. An empty text gives -1 (even for an empty pattern); an
// empty pattern matches at 0 of any nonempty text.
int FindFolded(const char* text, const char* pattern);

// As CompareFolded, but each text also ends after at most n bytes, for
// fixed fields that may lack their zero byte.
int CompareFoldedN(const char* a, const char* b, size_t n);

// REQUIRES: a and b each have n readable bytes (fixed fields).
// The sign of CompareFoldedN, comparing eight bytes at a time as long as
// the fields agree byte for byte (equal bytes fold equal, and a zero byte
// among them ends both texts at one place), then byte by byte.
inline int CompareFoldedFields(const char* a, const char* b, size_t n) {
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) break;
    if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0) return 0;
    i += 8;
  }
  for (; i < n && a[i] != 0 && b[i] != 0; ++i) {
    const int d = FoldTable[static_cast<unsigned char>(a[i])] - FoldTable[static_cast<unsigned char>(b[i])];
    if (d != 0) return d;
  }
  const bool aMore = i < n && a[i] != 0;
  const bool bMore = i < n && b[i] != 0;
  if (bMore) return -1;
  if (aMore) return 1;
  return 0;
}

}  // namespace trelan
