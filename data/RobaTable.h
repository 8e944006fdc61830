// The goods table: the device's copy of the company's goods catalogue,
// "RobaPc.dat" with the index "RobaPc.idx" on the goods code (compared
// case-folded), and the change file "RobaPc.upd" that a data download leaves
// for a merge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/CodeTable.h"
#include "data/NameSearch.h"
#include "index/MIndex.h"
#include "storage/MFile.h"

namespace trelan {

// One article, a record of "RobaPc.dat". Packed, little-endian:
//
//   offset  width  type     field
//   0       15     8-bit    code    goods code (at most 14 + zero); the index key
//   15      31     8-bit    name    goods name (at most 30 + zero)
//   46      4      8-bit    mera    unit of measure (at most 3 + zero)
//   50      4      float    pak     package size
//   54      2      uint16   rok     term
//   56      8      double   cena    price; 0 = the article has no price
//   64      8      double   zaliha  stock
//
// Texts are windows-1250. A field read from disk need not hold its zero
// byte; readers bound every text by its field width.
struct RobaRec {
  static constexpr int kCodeWidth = 15;
  static constexpr int kNameWidth = 31;
  static constexpr int kMeraWidth = 4;
  static constexpr int kCodeOffset = 0;
  static constexpr int kNameOffset = 15;
  static constexpr int kMeraOffset = 46;
  static constexpr int kPakOffset = 50;
  static constexpr int kRokOffset = 54;
  static constexpr int kCenaOffset = 56;
  static constexpr int kZalihaOffset = 64;
  static constexpr int kSize = 72;

  char code[kCodeWidth] = {};
  char name[kNameWidth] = {};
  char mera[kMeraWidth] = {};
  float pak = 0;
  uint16_t rok = 0;
  double cena = 0;
  double zaliha = 0;

  // Writes the kSize-byte image to dst.
  void Encode(unsigned char* dst) const;
  // Reads the kSize-byte image at src; every byte pattern is accepted.
  void Decode(const unsigned char* src);
};
static_assert(RobaRec::kZalihaOffset + 8 == RobaRec::kSize && RobaRec::kSize == 72, "RobaRec is 72 bytes");

// One change, a record of "RobaPc.upd":
//
//   offset  width  type     field
//   0       4      int32    recNo   record number in "RobaPc.dat" it goes to
//   4       72     RobaRec  rec     the complete new record
struct RobaUpdRec {
  static constexpr int kRecOffset = 4;
  static constexpr int kSize = 76;

  int32_t recNo = 0;
  RobaRec rec;

  void Encode(unsigned char* dst) const;
  void Decode(const unsigned char* src);
};
static_assert(RobaUpdRec::kRecOffset + RobaRec::kSize == RobaUpdRec::kSize && RobaUpdRec::kSize == 76,
              "RobaUpdRec is 76 bytes");

// The display texts of one article, as the order form, the goods search
// and the order's lines show them. A text ends at its zero byte or at the
// end of its field; a number too wide for its format keeps all its digits
// (the text widens rather than lie). Package "%8.3f", term "%3d", price
// "%10.2f" and stock "%11.3f" (a negative stock, and minus zero, as 0.000);
// an article without a price (0) shows "-------" and "--------" instead.
struct RobaTexts {
  int32_t recNo = 0;       // record number in "RobaPc.dat"; 0 = not in the table
  std::u16string matchNo;  // "%5d." of k + 1 for search match k; else empty
  std::u16string code, name, mera, pak, rok, cena, zaliha;
};

// The goods table. Constructed with the program folder, it keeps
// "RobaPc.dat" and "RobaPc.idx" open until destruction (apart from a
// Close ... Open around a download). Offers lookup by code (case-folded),
// the name search with its list of matches, the display texts of the
// current article, and the merge of data updates.
//
// Invariant: every record of "RobaPc.dat" has exactly one key in
// "RobaPc.idx", its code mapped to its record number.
class RobaTable : public CodeTable<RobaRec, TextIndex> {
public:
  static constexpr const char16_t* kDataName = u"RobaPc.dat";
  static constexpr const char16_t* kIndexName = u"RobaPc.idx";
  static constexpr const char16_t* kUpdName = u"RobaPc.upd";

  // Empties the current article and the search result, then Open; an open
  // error has been reported in a message box when it passes on.
  explicit RobaTable(const std::u16string& folder);
  ~RobaTable();
  RobaTable(const RobaTable&) = delete;
  RobaTable& operator=(const RobaTable&) = delete;

  // Opens (or creates) the data and index files in the folder. A failure
  // is reported in a message box and passes on as MFileException.
  void Open();
  // Closes both files without deleting them.
  void Close();

  // code: zero-terminated 8-bit text; only its first 14 bytes count.
  // Found (in any letter case): the record becomes the current article and
  // its record number is returned. Unknown: 0, and the current article is
  // all zero except its code, which is "0".
  int32_t FindAndLoad(const char* code);

  // Collects, in record order, every article whose name holds the text (cut
  // to 30 bytes of windows-1250), case-folded. An empty text reads nothing.
  // Returns the number of matches; none is shown (0).
  int SearchByName(const std::u16string& text);
  // REQUIRES: 1 <= k <= MatchCount() (other k change nothing).
  // Makes match k the current article, its match number "%5d." of k and
  // its display texts; nothing when k is already shown.
  void SelectMatch(int k);

  // The texts of a record (recNo 0 and no match number in them).
  static RobaTexts TextsOf(const RobaRec& rec);
  // The texts of match k (1-based) with its match number; empty texts
  // outside 1..MatchCount(). Changes neither the current article nor the
  // match shown.
  RobaTexts MatchTexts(int k) const;
  // The texts of the article with that code (as FindAndLoad finds it; an
  // unknown code gives those of the all-zero article with code "0"); the
  // current article stays. File errors pass on.
  RobaTexts TextsForCode(const char* code) const;

  // Fills the display texts from the current article (TextsOf). A negative
  // stock is set to 0 in the current article first.
  void FormatTexts();
  const std::u16string& MatchNoText() const { return matchNoText_; }
  const std::u16string& CodeText() const { return texts_.code; }
  const std::u16string& NameText() const { return texts_.name; }
  const std::u16string& MeraText() const { return texts_.mera; }
  const std::u16string& PakText() const { return texts_.pak; }
  const std::u16string& RokText() const { return texts_.rok; }
  const std::u16string& CenaText() const { return texts_.cena; }
  const std::u16string& ZalihaText() const { return texts_.zaliha; }

  // full: rebuilds the index over "RobaPc.dat" (a complete data set has
  // just replaced it). Otherwise merges "RobaPc.upd" and deletes it; a code
  // changed only in letter case keeps its key. A change file is refused as
  // a whole (cause 14, naming "RobaPc.upd", nothing written) when it cannot
  // be read to its end or when a record number lies beyond the data file's
  // end plus the number of change records; a record number below 1 stops
  // the merge there (cause 16), the changes before it staying applied. A
  // refused or stopped change file is kept. Records between the old end and
  // an appended record become zero records with the empty code as key, as a
  // rebuild would index them.
  void ApplyUpdates(bool full);

private:
  // Finds the record of code into *rec (all zero with code "0" when unknown);
  // returns its record number or 0.
  int32_t Lookup(const char* code, RobaRec* rec) const;

  std::u16string matchNoText_;
  RobaTexts texts_;
};

}  // namespace trelan
