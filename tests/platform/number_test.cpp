// The one number grammar of the program: the window's fields, trelan-cli
// and trelan-data read numbers through it.
#include "platform/Number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace trelan {
namespace {

// Feeds narrow and UTF-16 texts to ParseDecimal and ParseInteger and checks both the returned bool
// and the number stored through the pointer. The two table tests pair a text with its verdict and,
// where it is accepted, with the expected value. They leave out the NumberSign argument, so they
// also fix its default, which takes a leading plus or minus. The later tests cover the refusing
// mode and the wide overloads; no state passes from one test to another.
TEST(NumberTest, DecimalsOfTheGrammarAndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"2", true, 2},          {" -2.5 ", true, -2.5},   {"\t+7\t", true, 7},      {".5", true, 0.5},
      {"5.", true, 5},         {"-.25", true, -0.25},    {"0012.500", true, 12.5}, {"145.50", true, 145.5},
      {"", false, 0},          {" ", false, 0},          {".", false, 0},          {"+", false, 0},
      {"-", false, 0},         {"1,5", false, 0},        {"1.2.3", false, 0},      {"1e3", false, 0},
      {"1E3", false, 0},       {"inf", false, 0},        {"-inf", false, 0},       {"infinity", false, 0},
      {"nan", false, 0},       {"NaN", false, 0},        {"0x10", false, 0},       {"0x1p3", false, 0},
      {"1 000", false, 0},     {"--1", false, 0},        {"+-1", false, 0},        {"1-", false, 0},
      {"12abc", false, 0},     {"\n5", false, 0},        {"5\r", false, 0},
  };
  for (const Case& c : cases) {
    // No accepted case has the value -1, so a parser that returned true without storing its result
    // would fail the comparison below.
    double v = -1;
    EXPECT_EQ(ParseDecimal(std::string_view(c.text), &v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    } else {
      EXPECT_EQ(v, -1) << "a refused text leaves the value: " << c.text;
    }
  }
  // A decimal whose magnitude no double holds is refused, not made infinite.
  double v = -1;
  // 400 nines are about 1e400, above the largest double of about 1.8e308. The 300 nines of the
  // next check are about 1e300 and still fit.
  EXPECT_FALSE(ParseDecimal(std::string_view(std::string(400, '9') + ".0"), &v));
  EXPECT_TRUE(ParseDecimal(std::string_view(std::string(300, '9')), &v));
  EXPECT_TRUE(std::isfinite(v));
}

// A trailing point separates the two grammars: "5." is a decimal, but "1." is no integer. At the
// upper edge 9223372036854775807 is taken, and one more is refused instead of wrapping or being
// clamped.
TEST(NumberTest, IntegersAreTheGrammarWithoutThePoint) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  };
  const Case cases[] = {
      {"0", true, 0},     {" 21 ", true, 21},    {"-7", true, -7},   {"+7", true, 7},
      {"9223372036854775807", true, INT64_MAX},  {"9223372036854775808", false, 0},
      {"1.0", false, 0},  {"1.", false, 0},      {"", false, 0},     {"0x10", false, 0},
      {"1e2", false, 0},  {"nan", false, 0},     {"1 2", false, 0},  {"٣", false, 0},
  };
  for (const Case& c : cases) {
    int64_t v = -1;
    EXPECT_EQ(ParseInteger(std::string_view(c.text), &v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(NumberTest, TheSignOnlyWhereTheFieldAllowsIt) {
  double d = 0;
  int64_t i = 0;
  EXPECT_FALSE(ParseDecimal(std::string_view("-1.5"), &d, NumberSign::kRefused));
  EXPECT_FALSE(ParseDecimal(std::string_view("+1.5"), &d, NumberSign::kRefused));
  EXPECT_TRUE(ParseDecimal(std::string_view("1.5"), &d, NumberSign::kRefused));
  EXPECT_FALSE(ParseInteger(std::string_view("-3"), &i, NumberSign::kRefused));
  EXPECT_TRUE(ParseInteger(std::string_view("3"), &i, NumberSign::kRefused));
  EXPECT_EQ(i, 3);
}

TEST(NumberTest, WideTextsReadAsTheirAsciiForm) {
  double d = 0;
  EXPECT_TRUE(ParseDecimal(std::u16string_view(u" 12.5"), &d));
  EXPECT_DOUBLE_EQ(d, 12.5);
  // Full-width digits and other non-ASCII characters are no digits here.
  EXPECT_FALSE(ParseDecimal(std::u16string_view(u"１２"), &d));
  // An ASCII space or tab after the number is skipped, but the no-break space U+00A0 is not.
  EXPECT_FALSE(ParseDecimal(std::u16string_view(u"12\u00a0"), &d));
}

}  // namespace
}  // namespace trelan
