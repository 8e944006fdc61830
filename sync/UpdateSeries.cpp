/*
 * Picks from a server listing the archives a download takes. SelectUpdates gets the series from
 * NewestSeries, then parses each name again and keeps those of that series from the first wanted
 * update on. Nothing is kept between calls.
 */
#include "sync/UpdateSeries.h"

#include <algorithm>

namespace trelan {

int ReadNumberField(std::u16string_view field) {
  size_t i = 0;
  while (i < field.size() && field[i] == u' ') ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == u'+' || field[i] == u'-')) {
    negative = field[i] == u'-';
    ++i;
  }
  long long v = 0;
  // The cap applies after each digit, so v * 10 stays far inside long long and the cast to int
  // fits.
  for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i)
    v = std::min<long long>(v * 10 + (field[i] - u'0'), 1000000000);
  return static_cast<int>(negative ? -v : v);
}

bool IsSafeListingName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  return name.find_first_of(u"/\\") == std::u16string_view::npos;
}

ArchiveName ParseArchiveName(std::u16string_view name) {
  ArchiveName a;
  if (name.substr(0, 3) != u"ppc" || !IsSafeListingName(name)) return a;
  a.isArchive = true;
  a.series = ReadNumberField(name.substr(3, 2));
  // substr throws when it starts past the end, so a name as short as "ppc7" must not reach it.
  a.update = ReadNumberField(name.size() > 5 ? name.substr(5, 3) : std::u16string_view());
  a.base = name.size() >= 8 && name.substr(5, 3) == u"000";
  return a;
}

int NewestSeries(const std::vector<std::u16string>& listing) {
  int b = 0;
  for (const std::u16string& name : listing) {
    ArchiveName a = ParseArchiveName(name);
    if (!a.isArchive || !a.base) continue;
    int m = a.series;
    // With 99 and 1 listed, 1 wins in either order: this test keeps 1 when 99 follows, the next
    // line swaps 99 for 1.
    if (m > b && !(b == 1 && m == 99)) b = m;
    if (m == 1 && b == 99) b = 1;
  }
  return b;
}

UpdateSelection SelectUpdates(const std::vector<std::u16string>& listing, int updSeries, int updNext) {
  UpdateSelection s;
  int newest = NewestSeries(listing);
  if (newest != updSeries) {
    s.series = newest;
    s.first = 0;
  } else {
    s.series = updSeries;
    s.first = updNext;
  }
  for (const std::u16string& name : listing) {
    ArchiveName a = ParseArchiveName(name);
    if (!a.isArchive || a.series != s.series || a.update < s.first) continue;
    s.names.push_back(name);
    s.highest = std::max(s.highest, a.update);
  }
  std::stable_sort(s.names.begin(), s.names.end());
  return s;
}

}  // namespace trelan
