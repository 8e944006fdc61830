// Which archives of the server's database folder a download takes.
//
// Archive names: "ppc" + series (2 characters) + update number (3
// characters) + anything ("ppc07000.zip" is the base archive of series 7,
// "ppc07012.zip" its twelfth update). Series numbers wrap from 99 to 1, and
// series 1 counts as newer than series 99.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelan {

// Reads a number field as the device always has: optional leading blanks,
// an optional sign, then digits up to the first non-digit; no digits
// read as 0. Saturates instead of overflowing (the fields are 2 and 3
// characters wide).
int ReadNumberField(std::u16string_view field);

// True when a name from a server listing can be used as a device file name:
// not empty, not "." or "..", and without "/" or "\" (so a fetched file can
// only land in the program folder itself).
bool IsSafeListingName(std::u16string_view name);

// Parsed archive name; isArchive is false for every name that does not
// begin with "ppc" or that IsSafeListingName refuses.
struct ArchiveName {
  bool isArchive = false;
  int series = 0;
  int update = 0;
  bool base = false;  // characters 5..7 are "000"
};
ArchiveName ParseArchiveName(std::u16string_view name);

// The newest series among the base archives of the listing, walked in the
// server's order; 0 when there is no base archive.
int NewestSeries(const std::vector<std::u16string>& listing);

// What a download fetches and applies, in this order.
struct UpdateSelection {
  int series = 0;                    // the series fetched
  int first = 0;                     // the first update number taken
  std::vector<std::u16string> names; // ascending by UTF-16 code units, stable
  int highest = -1;                  // the highest update number taken; -1 when none
};

// GUARANTEES: a series other than updSeries starts over from its base
// archive (first = 0); otherwise first = updNext.
UpdateSelection SelectUpdates(const std::vector<std::u16string>& listing, int updSeries, int updNext);

}  // namespace trelan
