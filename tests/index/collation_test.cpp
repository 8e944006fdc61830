#include "index/Collation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/Text.h"

namespace trelan {
namespace {

// UTF-8 source text to windows-1250 bytes.
std::string A(const char* utf8) { return WideToAnsi(Utf8ToWide(utf8)); }

// A comparison promises only a sign, so results are reduced to -1, 0 or 1 before they are
// compared.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(FoldTableTest, FollowsTheFiveRules) {
  for (int b = 0; b <= 0x40; ++b) EXPECT_EQ(FoldTable[b], b) << b;
  const char* order = "A B C Č Ć D Đ E F G H I J K L M N O P Q R S Š T U V W X Y Z Ž";
  std::u16string letters = Utf8ToWide(order);
  // Both cases of a letter share one value, and values rise by one along the Serbian order: C is
  // 0x43, Č 0x44, Ć 0x45, D 0x46. The 31 letters end just before 0x60.
  int value = 0x41;
  for (char16_t c : letters) {
    if (c == u' ') continue;
    std::string upper = WideToAnsi(std::u16string(1, c));
    // Lower case: ASCII + 32; the Serbian letters follow their capitals in UTF-16.
    std::u16string lowerWide(1, static_cast<char16_t>(c <= u'Z' ? c + 32 : c + 1));
    std::string lower = WideToAnsi(lowerWide);
    EXPECT_EQ(FoldTable[static_cast<unsigned char>(upper[0])], value) << WideToUtf8(std::u16string(1, c));
    EXPECT_EQ(FoldTable[static_cast<unsigned char>(lower[0])], value) << WideToUtf8(lowerWide);
    ++value;
  }
  EXPECT_EQ(value, 0x60);
  // The six signs between the two ASCII cases move behind the letters, to 0x60 to 0x65.
  for (int b = 0x5B; b <= 0x60; ++b) EXPECT_EQ(FoldTable[b], b - 0x5B + 0x60) << b;
  for (int b = 0x7B; b <= 0x7F; ++b) EXPECT_EQ(FoldTable[b], b - 0x7B + 0x85) << b;
  // Rule 5: the 118 other high bytes in ascending order from 8A.
  const unsigned char serbian[] = {0x8A, 0x8E, 0x9A, 0x9E, 0xC6, 0xC8, 0xD0, 0xE6, 0xE8, 0xF0};
  // 0x8A plus the 118 remaining bytes gives 0x100, the value checked after the loop.
  int next = 0x8A;
  for (int b = 0x80; b <= 0xFF; ++b) {
    bool isSerbian = false;
    for (unsigned char s : serbian) isSerbian |= s == b;
    if (!isSerbian) {
      EXPECT_EQ(FoldTable[b], next) << b;
      ++next;
    }
  }
  EXPECT_EQ(next, 0x100);
  for (int b = 0; b < 256; ++b) EXPECT_FALSE(FoldTable[b] >= 0x66 && FoldTable[b] <= 0x84) << b;
  // Only the terminator folds to 0: the goods index's rebuild compares
  // folded, zero-padded keys as bytes.
  for (int b = 1; b < 256; ++b) EXPECT_NE(FoldTable[b], 0) << b;
}

struct CompareCase {
  const char* a;
  const char* b;
  int sign;
};

TEST(CompareFoldedTest, SerbianOrderAndCase) {
  const CompareCase cases[] = {
      {"šaran", "ŠARAN", 0}, {"abc", "ABC", 0},   {"čćđšž", "ČĆĐŠŽ", 0}, {"CZ", "ČA", -1},
      {"ČA", "ĆA", -1},      {"ĆA", "D", -1},     {"DŽ", "ĐA", -1},      {"SZ", "ŠA", -1},
      {"ZZ", "ŽA", -1},      {"9", "A", -1},      {"@", "A", -1},        {"[", "Ž", 1},
      {"AB", "ABC", -1},     {"ABC", "AB", 1},    {"", "A", -1},         {"", "", 0},
      {"a", "", 1},          {"é", "É", 1},       {"Ž", "é", -1},
  };
  for (const auto& c : cases) {
    std::string a = A(c.a), b = A(c.b);
    EXPECT_EQ(Sign(CompareFolded(a.c_str(), b.c_str())), c.sign) << c.a << " vs " << c.b;
    // Swapping the arguments must turn the sign around, otherwise the order would not be usable
    // for sorting.
    EXPECT_EQ(Sign(CompareFolded(b.c_str(), a.c_str())), -c.sign) << c.b << " vs " << c.a;
  }
}

TEST(CompareFoldedTest, BoundedFormStopsAtTheFieldEnd) {
  // Two full 15-byte fields without a zero byte, equal up to their end.
  char a[15], b[16];
  for (int i = 0; i < 15; ++i) a[i] = b[i] = 'x';
  // The byte after the bound differs on purpose: reading a 16th byte would make the result
  // unequal.
  b[15] = 'y';
  EXPECT_EQ(CompareFoldedN(a, b, 15), 0);
  EXPECT_LT(CompareFoldedN("AB", "abc", 15), 0);
  // A zero byte ends the comparison before the bound, so what follows it does not count.
  EXPECT_EQ(CompareFoldedN("ABC\0zz", "abc\0qq", 6), 0);
  EXPECT_GT(CompareFoldedN("B", "A", 15), 0);
}

// The eight-byte comparison of fixed fields has the sign of the byte-wise
// one on fields that share long prefixes, end at every position, differ
// only in letter case or after their zero byte, or fill the whole field.
TEST(CompareFoldedTest, FieldFormAgreesWithTheByteWiseOne) {
  std::mt19937 g(7);
  const char alphabet[] = {'a', 'A', 'b', 'B', 'z', '0', '9', ' ', '\x8A', '\x9A', '\xC8', '\xE8', '\xFF', '\x01', 0};
  auto pick = [&] { return alphabet[std::uniform_int_distribution<size_t>(0, sizeof alphabet - 1)(g)]; };
  for (int round = 0; round < 200000; ++round) {
    char a[15], b[15];
    for (int i = 0; i < 15; ++i) a[i] = pick();
    // b: a copy up to a random position, then its own bytes (or a copy in
    // other letter case).
    const int same = std::uniform_int_distribution<int>(0, 15)(g);
    for (int i = 0; i < 15; ++i) b[i] = i < same ? a[i] : pick();
    if (round % 3 == 0)
      for (int i = 0; i < same; ++i)
        if (a[i] >= 'a' && a[i] <= 'z') b[i] = static_cast<char>(a[i] - 32);
    ASSERT_EQ(Sign(CompareFoldedFields(a, b, 15)), Sign(CompareFoldedN(a, b, 15)))
        << std::string(a, 15) << " / " << std::string(b, 15);
    ASSERT_EQ(Sign(CompareFoldedFields(a, b, 8)), Sign(CompareFoldedN(a, b, 8)));
  }
}

struct FindCase {
  const char* text;
  const char* pattern;
  int expected;
};

// Positions count bytes from 0, so "ić" is found at 6 in "PETROVIĆ". Č and Ć stay different
// letters. An empty pattern is found at 0 in "abc", but in an empty text even the empty pattern
// gives -1.
TEST(FindFoldedTest, PositionsAndEmptyTexts) {
  const FindCase cases[] = {
      {"PETROVIĆ", "ić", 6}, {"VIČ", "vić", -1}, {"", "", -1},      {"", "a", -1},     {"abc", "", 0},
      {"Šaran", "ŠAR", 0},   {"abc", "abcd", -1}, {"xxabab", "ab", 2}, {"ABC", "c", 2},  {"aaa", "aab", -1},
  };
  for (const auto& c : cases) {
    std::string t = A(c.text), p = A(c.pattern);
    EXPECT_EQ(FindFolded(t.c_str(), p.c_str()), c.expected) << c.text << " / " << c.pattern;
  }
}

}  // namespace
}  // namespace trelan
