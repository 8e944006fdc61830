#include "index/Collation.h"

#include <array>

namespace trelan {

namespace {

// The letters in Serbian Latin order, each as (upper, lower) windows-1250
// byte; the n-th pair (from 0) sorts as 0x41 + n.
constexpr unsigned char kLetters[31][2] = {
    {'A', 'a'},   {'B', 'b'}, {'C', 'c'}, {0xC8, 0xE8} /* Č č */, {0xC6, 0xE6} /* Ć ć */,
    {'D', 'd'},   {0xD0, 0xF0} /* Đ đ */, {'E', 'e'}, {'F', 'f'}, {'G', 'g'},
    {'H', 'h'},   {'I', 'i'}, {'J', 'j'}, {'K', 'k'}, {'L', 'l'},
    {'M', 'm'},   {'N', 'n'}, {'O', 'o'}, {'P', 'p'}, {'Q', 'q'},
    {'R', 'r'},   {'S', 's'}, {0x8A, 0x9A} /* Š š */, {'T', 't'}, {'U', 'u'},
    {'V', 'v'},   {'W', 'w'}, {'X', 'x'}, {'Y', 'y'}, {'Z', 'z'},
    {0x8E, 0x9E} /* Ž ž */,
};

constexpr bool IsLetter(int b) {
  for (const auto& l : kLetters)
    if (l[0] == b || l[1] == b) return true;
  return false;
}

// The five rules, in order:
//   1. 00..40 keep their value (controls, blank, digits, punctuation, '@');
//   2. the letters above, both cases, get 41..5F in Serbian order;
//   3. 5B..60 ("[", "\", "]", "^", "_", "`") get 60..65;
//   4. 7B..7F get 85..89;
//   5. every other byte from 80 up, in ascending order, gets 8A..FF.
// Values 66..84 stay unused.
constexpr std::array<unsigned char, 256> BuildFoldTable() {
  std::array<unsigned char, 256> t{};
  for (int b = 0x00; b <= 0x40; ++b) t[b] = static_cast<unsigned char>(b);
  for (int n = 0; n < 31; ++n) {
    t[kLetters[n][0]] = static_cast<unsigned char>(0x41 + n);
    t[kLetters[n][1]] = static_cast<unsigned char>(0x41 + n);
  }
  for (int b = 0x5B; b <= 0x60; ++b) t[b] = static_cast<unsigned char>(b - 0x5B + 0x60);
  for (int b = 0x7B; b <= 0x7F; ++b) t[b] = static_cast<unsigned char>(b - 0x7B + 0x85);
  int next = 0x8A;
  for (int b = 0x80; b <= 0xFF; ++b)
    if (!IsLetter(b)) t[b] = static_cast<unsigned char>(next++);
  return t;
}

constexpr std::array<unsigned char, 256> kFold = BuildFoldTable();
static_assert(kFold[0xFF] == 0xFF && kFold[0x9E] == 0x5F && kFold['z'] == 0x5E && kFold['['] == 0x60);

constexpr unsigned char Fold(char c) { return kFold[static_cast<unsigned char>(c)]; }

}  // namespace

const unsigned char FoldTable[256] = {
#define T(i) kFold[i], kFold[i + 1], kFold[i + 2], kFold[i + 3], kFold[i + 4], kFold[i + 5], kFold[i + 6], kFold[i + 7]
    T(0),   T(8),   T(16),  T(24),  T(32),  T(40),  T(48),  T(56),  T(64),  T(72),  T(80),
    T(88),  T(96),  T(104), T(112), T(120), T(128), T(136), T(144), T(152), T(160), T(168),
    T(176), T(184), T(192), T(200), T(208), T(216), T(224), T(232), T(240), T(248),
#undef T
};

int CompareFolded(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    int d = Fold(*a) - Fold(*b);
    if (d != 0) return d;
  }
  if (*b != 0) return -1;
  if (*a != 0) return 1;
  return 0;
}

int CompareFoldedN(const char* a, const char* b, size_t n) {
  size_t i = 0;
  for (; i < n && a[i] != 0 && b[i] != 0; ++i) {
    int d = Fold(a[i]) - Fold(b[i]);
    if (d != 0) return d;
  }
  bool aMore = i < n && a[i] != 0;
  bool bMore = i < n && b[i] != 0;
  if (bMore) return -1;
  if (aMore) return 1;
  return 0;
}

int FindFolded(const char* text, const char* pattern) {
  if (*text == 0) return -1;
  for (int i = 0; text[i] != 0; ++i) {
    int j = 0;
    // text[i + j] reaching its zero byte never equals a pattern byte, which
    // is nonzero while the loop runs, so the walk stays inside text.
    while (pattern[j] != 0 && Fold(pattern[j]) == Fold(text[i + j]) && text[i + j] != 0) ++j;
    if (pattern[j] == 0) return i;
  }
  return -1;
}

}  // namespace trelan
