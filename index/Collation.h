// Case-insensitive comparison and substring search of 8-bit texts
// (windows-1250) in Serbian Latin alphabetical order: C, Č, Ć, D, Đ, ...,
// S, Š, T, ..., Z, Ž. The goods index orders its text keys with
// CompareFolded; the name searches over customers and goods use FindFolded.
#pragma once

#include <cstddef>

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

}  // namespace trelan
