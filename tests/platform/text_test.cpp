// Text conversions (windows-1250, UTF-16, UTF-8), fixed fields, formatting
// and the local-time text.
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace trelan {
namespace {

TEST(AnsiTest, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  std::set<char16_t> seen;
  // Starts at 1 because a zero byte ends the text and would give an empty result.
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::u16string wide = AnsiToWide(one);
    ASSERT_EQ(wide.size(), 1u) << "byte " << b;
    // Two bytes sharing one character could not both be restored on the way back, so each must
    // have its own.
    EXPECT_TRUE(seen.insert(wide[0]).second) << "byte " << b << " shares its character";
    EXPECT_EQ(AnsiByteOf(wide[0]), b);
    bool lossless = false;
    EXPECT_EQ(WideToAnsi(wide, &lossless), one) << "byte " << b;
    EXPECT_TRUE(lossless);
    all += one;
  }
  EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
  // The zero byte ends a text; a zero unit is kept as a zero byte.
  EXPECT_EQ(AnsiToWide(std::string("a\0b", 3)), u"a");
  // The two directions differ here: AnsiToWide ends at the zero, while WideToAnsi goes by the
  // length of its string.
  EXPECT_EQ(WideToAnsi(std::u16string(u"a\0b", 3)), std::string("a\0b", 3));
}

TEST(AnsiTest, SerbianLettersAndOtherFixedPoints) {
  const struct {
    unsigned char byte;
    char16_t wide;
  } cases[] = {
      {0xC8, u'Č'}, {0xE8, u'č'}, {0xC6, u'Ć'}, {0xE6, u'ć'}, {0xD0, u'Đ'}, {0xF0, u'đ'},
      {0x8A, u'Š'}, {0x9A, u'š'}, {0x8E, u'Ž'}, {0x9E, u'ž'}, {0x80, u'€'}, {0x41, u'A'},
      {0x7F, 0x7F}, {0xA0, 0xA0}, {0xFF, u'˙'}, {0x81, 0x81},  // 81: undefined, kept as itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << int(c.byte));
    EXPECT_EQ(AnsiToWide(std::string(1, static_cast<char>(c.byte))), std::u16string(1, c.wide));
    EXPECT_EQ(WideToAnsi(std::u16string(1, c.wide)), std::string(1, static_cast<char>(c.byte)));
  }
  // The literals are split because a hex escape takes in every hex digit that follows: "\xE6eki"
  // would read the 'e' as part of the number.
  EXPECT_EQ(WideToAnsi(u"Đorđe Šćekić Žarko Čačak"),
            "\xD0or\xF0" "e \x8A\xE6" "eki\xE6 \x8E" "arko \xC8" "a\xE8" "ak");
}

TEST(AnsiTest, UnrepresentableCharactersBecomeQuestionMarks) {
  const struct {
    std::u16string wide;
    std::string ansi;
  } cases[] = {
      {u"Ж", "?"},                    // Cyrillic
      {u"À", "?"},                    // Latin-1 letter the code page lacks
      {u"\u0085", "?"},               // C1 control whose byte is a defined character
      {u"中文", "??"},
      {u"a\U0001F600b", "a??b"},      // one unit per '?'
  };
  for (const auto& c : cases) {
    // Starts as true so that the conversion has to clear it. The plain text further down starts
    // from false, so there it has to be set.
    bool lossless = true;
    EXPECT_EQ(WideToAnsi(c.wide, &lossless), c.ansi);
    EXPECT_FALSE(lossless);
  }
  EXPECT_EQ(AnsiByteOf(u'Ж'), -1);
  bool lossless = false;
  WideToAnsi(u"plain", &lossless);
  EXPECT_TRUE(lossless);
}

TEST(AnsiTest, AnsiToWideStopsAtMaxLength) {
  EXPECT_EQ(AnsiToWide("abcdef", 3), u"abc");
  // A null pointer counts as an empty text.
  EXPECT_EQ(AnsiToWide(nullptr), u"");
}

TEST(Utf8Test, RoundTrips) {
  const std::u16string texts[] = {
      u"", u"ASCII text", u"Čačak, Šabac, Đakovo, Žabalj, Ćuprija", u"€ 中文", u"emoji \U0001F600 end",
  };
  for (const auto& t : texts) EXPECT_EQ(Utf8ToWide(WideToUtf8(t)), t);
  // One sample each of two, three and four bytes, so that a mistake made alike in both directions
  // cannot hide in the round trip. U+010C splits into the bits 00100 and 001100, giving C4 and 8C.
  EXPECT_EQ(WideToUtf8(u"Č"), "\xC4\x8C");
  EXPECT_EQ(WideToUtf8(u"€"), "\xE2\x82\xAC");
  EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(Utf8Test, LoneSurrogatesBecomeReplacementCharacters) {
  // EF BF BD is U+FFFD in UTF-8. A surrogate without its partner is replaced alone and the letter
  // next to it is kept, also when a high one comes right before 'x'.
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(std::u16string{u'a', char16_t(0xDC00), u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(WideToUtf8(std::u16string{char16_t(0xD800), u'x'}), "\xEF\xBF\xBDx");
}

TEST(Utf8Test, InvalidInputBecomesReplacementCharacters) {
  const struct {
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"a\x80" "b", u"a\uFFFDb"},                 // stray continuation byte
      {"\xC4", u"\uFFFD"},                       // truncated at the end
      {"\xC4" "a", u"\uFFFDa"},                  // truncated before a letter
      {"\xC0\x80", u"\uFFFD"},                   // overlong zero
      {"\xE0\x80\xAF", u"\uFFFD"},               // overlong slash
      {"\xED\xA0\x80", u"\uFFFD"},               // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},           // above U+10FFFF
      {"\xFF" "z", u"\uFFFDz"},
  };
  // Reports the length of the input and not its bytes, which are not valid UTF-8 to print.
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << "input of " << c.utf8.size() << " bytes";
}

TEST(FieldTest, PutFieldCutsAndZeroFills) {
  char field[6];
  // Filled with 'x' first, so any byte that PutField leaves untouched shows up in the comparison.
  std::memset(field, 'x', sizeof field);
  // A field of 6 holds five characters, since PutField keeps the last byte for the zero.
  PutField(field, sizeof field, "abcdefgh");
  EXPECT_EQ(std::string(field, 6), std::string("abcde\0", 6));
  PutField(field, sizeof field, "ab");
  EXPECT_EQ(std::string(field, 6), std::string("ab\0\0\0\0", 6));
  // Copying stops at the zero inside the source, so "bc" must not turn up behind the terminator.
  PutField(field, sizeof field, std::string("a\0bc", 4));
  EXPECT_EQ(std::string(field, 6), std::string("a\0\0\0\0\0", 6));
  EXPECT_EQ(GetField(field, sizeof field), "a");
  const char full[4] = {'w', 'x', 'y', 'z'};
  // A field may be full with no zero at all, so GetField has to stop at the size it is given.
  EXPECT_EQ(GetField(full, 4), "wxyz");
}

TEST(FormatTest, FormatsShortAndLongTexts) {
  EXPECT_EQ(Format("%10.2f|%d", 3.14159, 7), "      3.14|7");
  // A result of 1000 characters must come out whole, however short the usual texts are.
  EXPECT_EQ(Format("%s", std::string(1000, 'q').c_str()), std::string(1000, 'q'));
  EXPECT_EQ(WFormat("Sc%04d.tmp", 42), u"Sc0042.tmp");
  EXPECT_EQ(ToWide(-1234567890123LL), u"-1234567890123");
}

// Numbers of the screens' formats come out exactly as printf writes them:
// rounding of ties and of long fractions, signs, widths exceeded, infinities
// and NaN, integers at their limits.
TEST(FormatTest, NumbersAreWrittenAsPrintfWritesThem) {
  // The C library serves as the reference. Its longest result here, the largest double under "%f",
  // has 309 digits before the point and 6 after it, well within 512 bytes.
  auto printfText = [](const char* fmt, auto v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, v);
    return std::string(buf);
  };
  const char* const doubleFormats[] = {"%10.2f", "%11.3f", "%8.3f", "%14.2f", "%11.2f", "%10.3f",
                                       "%.0f",   "%f",     "%1.1f", "x%5.1fy", "%3.0f."};
  // 0.125 and 0.375 are exact in binary, so two decimals are true ties and go to the even digit:
  // 0.12 and 0.38. 2.675 is stored slightly below its decimal value and gives 2.67.
  std::vector<double> values = {0.0, -0.0, 0.125, 0.375, -0.125, 2.675, 0.005, 0.0049999999999999999, 1.5, 2.5,
                                -2.5, 1e15 + 0.5, 123456789.005, 99999999.995, 1e300, -1e-7, 5e-324,
                                std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN()};
  // A fixed seed, so a failure comes back with the same values on the next run.
  std::mt19937_64 rng(15);
  for (int i = 0; i < 3000; ++i) {
    // Prices and stock as they come, and raw bit patterns of every magnitude.
    values.push_back(static_cast<double>(rng() % 100000000) / 1000.0 - 20000.0);
    // Any bit pattern may come up here, so infinities, NaN and the tiniest numbers are among them.
    // memcpy moves the bits into a double without breaking the aliasing rules.
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    values.push_back(d);
    // Every magnitude a price or a stock could have, and ties among them.
    const double m = static_cast<double>(rng() >> 11) * 0x1p-53;
    // m holds 53 random bits and lies from 0 up to but not including 1; the exponent runs from -64
    // to 65.
    values.push_back(std::ldexp(rng() & 1 ? -m : m, static_cast<int>(rng() % 130) - 64));
    // Multiples of one eighth between -125000 and 125000. Those ending in .125, .375, .625 or .875
    // are exact ties at two decimals.
    values.push_back(static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 8.0);
  }
  for (const char* fmt : doubleFormats)
    for (double v : values) {
      // ASSERT stops at the first difference; over 130000 pairs of format and value are tried, and
      // one fault could fail thousands of them.
      ASSERT_EQ(Format(fmt, v), printfText(fmt, v)) << fmt << " of " << v;
      ASSERT_EQ(WFormat(fmt, v), Utf8ToWide(printfText(fmt, v))) << fmt << " of " << v;
    }
  const char* const intFormats[] = {"%3d", "%5d.", "%4d", "%d", "%3d.", "Rbr.%12d"};
  // Numbers wider than their field, such as 1000 under "%3d", must be written in full. INT32_MIN
  // has no positive counterpart in 32 bits, so its sign cannot simply be turned.
  for (const char* fmt : intFormats)
    for (int v : {0, 7, -7, 999, 1000, -100, 99999, 100000, INT32_MAX, INT32_MIN}) {
      ASSERT_EQ(Format(fmt, v), printfText(fmt, v)) << fmt << " of " << v;
      ASSERT_EQ(WFormat(fmt, v), Utf8ToWide(printfText(fmt, v))) << fmt << " of " << v;
    }
  // Flags, several conversions and other types keep to printf as well.
  EXPECT_EQ(Format("%08d.txt", 700042), "00700042.txt");
  EXPECT_EQ(Format("%-6d|", 42), "42    |");
  // 2.25 is an exact tie and goes to the even digit, 2.2.
  EXPECT_EQ(Format("%+.1f", 2.25), "+2.2");
  EXPECT_EQ(Format("%d%%", 50), "50%");
  // The precision asks for at least three digits, which gives 007, and the width then adds two
  // spaces.
  EXPECT_EQ(Format("%5.3d", 7), "  007");
  EXPECT_EQ(Format("%lld", -1234567890123LL), "-1234567890123");
}

// The window toolkit sets the user's locale, which may want a decimal
// comma; the screens and the order files keep the point.
TEST(FormatTest, NumbersKeepTheDecimalPointInAnyLocale) {
  // A writable array and not a pointer to a literal, because mkdtemp puts the chosen name over the
  // X's.
  char folder[] = "/tmp/trelan-locale-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string locales = folder;
  // A Serbian locale built from the system's sources, when it has them.
  std::system(("localedef -i sr_RS@latin -f UTF-8 " + locales + "/sr_RS.UTF-8@latin >/dev/null 2>&1").c_str());
  // LOCPATH tells glibc where to look for locales, so it must be set before setlocale is called.
  setenv("LOCPATH", locales.c_str(), 1);
  const bool serbian = setlocale(LC_ALL, "sr_RS.UTF-8@latin") != nullptr;
  char comma[32];
  // A control made with plain snprintf: it shows that the locale really writes a comma, without
  // which the checks on Format would prove nothing.
  std::snprintf(comma, sizeof comma, "%.1f", 2.5);
  // The texts are made under the Serbian locale but checked after it is undone, so a failed check
  // or the skip cannot leave the locale or the folder behind for later tests.
  std::string fast = Format("%15.3f", 12.5), slow = Format("%.12f|%d", 0.5, 3);
  std::u16string wide = WFormat("%10.2f", -89.9), wideSlow = WFormat("%f%%", 1e300);
  setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  std::filesystem::remove_all(locales);
  if (!serbian) GTEST_SKIP() << "no Serbian locale could be built (localedef and the locale sources)";
  ASSERT_STREQ(comma, "2,5") << "the locale has no decimal comma";
  EXPECT_EQ(fast, "         12.500");
  EXPECT_EQ(slow, "0.500000000000|3");
  EXPECT_EQ(wide, u"    -89.90");
  // 1e300 has 301 digits before the point, so the check looks just for the absence of a comma and
  // for the ending.
  EXPECT_EQ(wideSlow.find(u','), std::u16string::npos);
  EXPECT_NE(wideSlow.find(u".000000%"), std::u16string::npos);
}

// Runs the test body in a fixed time zone and restores the old one.
class LocalTimeTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    // Copied into a string because setenv may make the pointer from getenv invalid.
    if (tz) oldTz_ = tz;
  }
  void TearDown() override {
    if (hadTz_) setenv("TZ", oldTz_.c_str(), 1);
    else unsetenv("TZ");
    // The C library keeps the zone it has read, so a change of TZ has to be followed by tzset.
    tzset();
    SetClock(nullptr);
  }
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

private:
  // Tells a TZ that was not set from one set to an empty text; the first has to be removed again,
  // not set.
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(LocalTimeTest, FormatsDayMonthYearHourMinute) {
  UseZone("UTC0");
  EXPECT_EQ(FormatLocalTime(1700000000), u"14.11.23 22:13");
  EXPECT_EQ(FormatLocalTime(0), u"01.01.70 00:00");
  // One second before 1970 is an ordinary time here, not a mark for an error.
  EXPECT_EQ(FormatLocalTime(-1), u"31.12.69 23:59");
  // POSIX counts zones westward, so CET-1 is one hour ahead of UTC. Summer time runs from the last
  // Sunday of March to the last Sunday of October. Written out like this, the rule needs no time
  // zone database.
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(FormatLocalTime(1700000000), u"14.11.23 23:13");
  // 04:26 UTC plus two hours in summer; the November time above is 22:13 UTC plus one.
  EXPECT_EQ(FormatLocalTime(1690000000), u"22.07.23 06:26");  // summer time
}

TEST_F(LocalTimeTest, TimeBeyondTheCalendarGivesAnEmptyText) {
  UseZone("UTC0");
  // The year of this time does not fit the int that struct tm has for it, so the conversion to
  // local time fails and the text stays empty.
  EXPECT_EQ(FormatLocalTime(INT64_MAX), u"");
}

TEST(ClockTest, AFakeClockReplacesTheSystemClock) {
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  SetClock([] { return int64_t{42}; });
  EXPECT_EQ(CurrentTime(), 42);
  SetClock(nullptr);
  // At least and not equal, because the system clock may move on between the two readings. A fake
  // clock still in place would give 42 and fail here.
  EXPECT_GE(CurrentTime(), before);
}

}  // namespace
}  // namespace trelan
