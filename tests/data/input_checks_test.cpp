/*
 * Pins down the input checks, which return no value when the input passes and otherwise the exact
 * prompt to show; a parsed number comes back through the pointer.
 */
#include "data/InputChecks.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

TEST(InputChecks, IntegerText) {
  int32_t v = 0;
  EXPECT_FALSE(CheckIntegerText(u" 21 ", &v).has_value());
  EXPECT_EQ(v, 21);
  // The lowest int32_t has a magnitude one above INT32_MAX, so parsing the digits as a positive
  // int32_t and then negating would overflow.
  EXPECT_FALSE(CheckIntegerText(u"-2147483648", &v).has_value());
  EXPECT_EQ(v, INT32_MIN);
  // 2147483648 is one past INT32_MAX, so it must be refused, not wrapped to a negative number.
  for (const char16_t* bad : {u"", u"2x", u"x", u"99999999999", u"2147483648", u"1.5"})
    EXPECT_EQ(CheckIntegerText(bad, &v).value_or(u""), u"Enter an integer.") << test::U8(bad);
}

// The limits are put into the prompt where it holds %1 and %2.
TEST(InputChecks, RangeAndLengthPutTheirLimitsIn) {
  struct Case { int32_t value, lo, hi; const char16_t* message; } ranges[] = {
      {1, 1, 999, nullptr},
      {999, 1, 999, nullptr},
      {0, 1, 999, u"Enter an integer between 1 and 999."},
      {1000, 1, 999, u"Enter an integer between 1 and 999."},
      {-1, 0, INT32_MAX, u"Enter an integer between 0 and 2147483647."},
      {0, INT32_MIN, -1, u"Enter an integer between -2147483648 and -1."},
  };
  // A pass becomes an empty text here, which is what a null message stands for.
  for (const auto& c : ranges)
    EXPECT_EQ(CheckRange(c.value, c.lo, c.hi).value_or(u""), c.message ? c.message : u"")
        << c.value << " in " << c.lo << ".." << c.hi;
  // The limit itself is allowed: 39 characters pass and 40 fail.
  EXPECT_FALSE(CheckMaxChars(std::u16string(39, u'a'), 39).has_value());
  EXPECT_EQ(CheckMaxChars(std::u16string(40, u'a'), 39).value_or(u""), u"Enter no more than 39 characters.");
  EXPECT_EQ(CheckMaxChars(u"a", 0).value_or(u""), u"Enter no more than 0 characters.");
}

}  // namespace
}  // namespace trelan
