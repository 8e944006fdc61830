/*
 * Checks how update archives are chosen from a server listing. A name such as ppc03005.zip holds a
 * two-digit series and a three-digit number within it. NewestSeries picks the series, and
 * SelectUpdates returns the names still to be fetched from it, given the series and next number
 * reached so far.
 */
#include "sync/UpdateSeries.h"

#include <gtest/gtest.h>

namespace trelan {
namespace {

using Names = std::vector<std::u16string>;

TEST(UpdateSeriesTest, NumberFields) {
  EXPECT_EQ(ReadNumberField(u"07"), 7);
  EXPECT_EQ(ReadNumberField(u" 7"), 7);
  EXPECT_EQ(ReadNumberField(u"-1"), -1);
  // Reading stops at the first character that is not a digit; with no digits the result is 0.
  EXPECT_EQ(ReadNumberField(u"+5x"), 5);
  EXPECT_EQ(ReadNumberField(u"4a"), 4);
  EXPECT_EQ(ReadNumberField(u"ab"), 0);
  EXPECT_EQ(ReadNumberField(u""), 0);
}

TEST(UpdateSeriesTest, NewestSeriesWrapsFrom99To1) {
  struct Case { Names listing; int newest; };
  // A series counts only through its 000 archive, so ppc05001.zip alone gives 0. Series 1 beats
  // 99, but 2 does not. Listing order makes no difference.
  const Case cases[] = {
      {{u"ppc99000.zip", u"ppc01000.zip"}, 1},
      {{u"ppc01000.zip", u"ppc99000.zip"}, 1},
      {{u"ppc02000.zip", u"ppc99000.zip"}, 99},
      {{u"ppc99000.zip", u"ppc02000.zip"}, 99},
      {{u"ppc03000.zip", u"ppc04000.zip", u"ppc04001.zip"}, 4},
      {{u"ppc05001.zip", u"readme.txt"}, 0},
      {{u"PPC05000.zip", u"<DIR>ppc06000"}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(NewestSeries(c.listing), c.newest);
}

TEST(UpdateSeriesTest, Selections) {
  struct Case {
    const char* what;
    Names listing;
    int updSeries, updNext;
    int series;
    Names names;
    int highest;
  };
  // Within the current series, numbers from updNext upwards are taken in ascending order, and a
  // gap does not end the run. A newer series starts again at 000, whatever updNext says. The last
  // value is the highest number chosen; -1 means none, since 0 is a real number, as in "99 then
  // 1".
  const Case cases[] = {
      {"series 3 next 5", {u"ppc03000.zip", u"ppc03004.zip", u"ppc03005.zip", u"ppc03006.zip"}, 3, 5,
       3, {u"ppc03005.zip", u"ppc03006.zip"}, 6},
      {"switch to series 4", {u"ppc03000.zip", u"ppc04000.zip", u"ppc04001.zip"}, 3, 5,
       4, {u"ppc04000.zip", u"ppc04001.zip"}, 1},
      {"gap 006", {u"ppc03000.zip", u"ppc03005.zip", u"ppc03007.zip"}, 3, 5,
       3, {u"ppc03005.zip", u"ppc03007.zip"}, 7},
      {"descending listing", {u"ppc03007.zip", u"ppc03006.zip", u"ppc03005.zip", u"ppc03000.zip"}, 3, 5,
       3, {u"ppc03005.zip", u"ppc03006.zip", u"ppc03007.zip"}, 7},
      {"subfolder", {u"ppc03000.zip", u"<DIR>ppc03009", u"ppc03005.zip"}, 3, 5,
       3, {u"ppc03005.zip"}, 5},
      {"nothing new", {u"ppc03000.zip", u"ppc03004.zip", u"other.zip"}, 3, 5, 3, {}, -1},
      {"no ppc names", {u"KupacPc.dat", u"x.zip"}, 1, 0, 0, {}, -1},
      {"99 then 1", {u"ppc99000.zip", u"ppc99003.zip", u"ppc01000.zip"}, 99, 4,
       1, {u"ppc01000.zip"}, 0},
      {"hostile names", {u"ppc03000.zip", u"ppc03005/../../x", u"ppc03006\\x", u"ppc03007.zip"}, 3, 5,
       3, {u"ppc03007.zip"}, 7},
  };
  for (const Case& c : cases) {
    UpdateSelection s = SelectUpdates(c.listing, c.updSeries, c.updNext);
    EXPECT_EQ(s.series, c.series) << c.what;
    EXPECT_EQ(s.names, c.names) << c.what;
    EXPECT_EQ(s.highest, c.highest) << c.what;
  }
}

TEST(UpdateSeriesTest, ListingNamesThatCannotBeDeviceFileNames) {
  EXPECT_TRUE(IsSafeListingName(u"ppc01000.zip"));
  // Besides the empty name and the two dot names, either kind of slash is enough for rejection,
  // wherever it stands.
  for (const char16_t* bad : {u"", u".", u"..", u"a/b", u"a\\b", u"/etc/passwd", u"..\\x"})
    EXPECT_FALSE(IsSafeListingName(bad));
}

}  // namespace
}  // namespace trelan
