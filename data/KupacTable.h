// The customers table: the device's copy of the company's customer list,
// "KupacPc.dat" with the index "KupacPc.idx" on the customer code, and the
// change file "KupacPc.upd" that a data download leaves for a merge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/CodeTable.h"
#include "data/NameSearch.h"
#include "index/MIndex.h"
#include "storage/MFile.h"

namespace trelan {

// One customer, a record of "KupacPc.dat". Packed, little-endian:
//
//   offset  width  type     field
//   0       4      int32    code       customer code; the index key
//   4       31     8-bit    name       first text line (at most 30 + zero)
//   35      31     8-bit    text2      second text line
//   66      31     8-bit    text3      third text line
//   97      8      double   saldo      balance
//   105     8      double   uValuti    amount within the payment term
//   113     8      double   vanValute  amount past the payment term
//
// Texts are windows-1250. A field read from disk need not hold its zero
// byte; readers bound every text by its field width.
struct KupacRec {
  static constexpr int kTextWidth = 31;
  static constexpr int kCodeOffset = 0;
  static constexpr int kNameOffset = 4;
  static constexpr int kText2Offset = 35;
  static constexpr int kText3Offset = 66;
  static constexpr int kSaldoOffset = 97;
  static constexpr int kUValutiOffset = 105;
  static constexpr int kVanValuteOffset = 113;
  static constexpr int kSize = 121;

  int32_t code = 0;
  char name[kTextWidth] = {};
  char text2[kTextWidth] = {};
  char text3[kTextWidth] = {};
  double saldo = 0;
  double uValuti = 0;
  double vanValute = 0;

  // Writes the kSize-byte image to dst.
  void Encode(unsigned char* dst) const;
  // Reads the kSize-byte image at src; every byte pattern is accepted.
  void Decode(const unsigned char* src);
};
static_assert(KupacRec::kVanValuteOffset + 8 == KupacRec::kSize && KupacRec::kSize == 121,
              "KupacRec is 121 bytes");

// One change, a record of "KupacPc.upd":
//
//   offset  width  type      field
//   0       4      int32     recNo   record number in "KupacPc.dat" it goes to
//   4       121    KupacRec  rec     the complete new record
struct KupacUpdRec {
  static constexpr int kRecOffset = 4;
  static constexpr int kSize = 125;

  int32_t recNo = 0;
  KupacRec rec;

  void Encode(unsigned char* dst) const;
  void Decode(const unsigned char* src);
};
static_assert(KupacUpdRec::kRecOffset + KupacRec::kSize == KupacUpdRec::kSize && KupacUpdRec::kSize == 125,
              "KupacUpdRec is 125 bytes");

// The display texts of one customer, as the order header dialog and the
// orders list show them: the three text lines (name, text2, text3; each
// ends at its zero byte or at the end of its 31-byte field) and the three
// amounts with "%14.2f", indexed by KupacTable::Amount (an amount too wide
// for 14 characters keeps all its digits: the text widens rather than lie).
struct KupacTexts {
  int32_t code = 0;
  int32_t recNo = 0;  // record number in "KupacPc.dat"; 0 = not in the table
  std::u16string lines[3];
  std::u16string amounts[3];
};

// The customers table. Constructed with the program folder, it keeps
// "KupacPc.dat" and "KupacPc.idx" open until destruction (apart from a
// Close ... Open around a download). Offers lookup by code, the name search
// with its list of matches, the display texts of the current customer, and
// the merge of data updates.
//
// Invariant: every record of "KupacPc.dat" has exactly one key in
// "KupacPc.idx", its code mapped to its record number.
class KupacTable : public CodeTable<KupacRec, Int32Index> {
public:
  static constexpr const char16_t* kDataName = u"KupacPc.dat";
  static constexpr const char16_t* kIndexName = u"KupacPc.idx";
  static constexpr const char16_t* kUpdName = u"KupacPc.upd";
  enum Amount { kSaldo = 0, kUValuti = 1, kVanValute = 2 };

  // Empties the current customer and the search result, then Open; an open
  // error has been reported in a message box when it passes on.
  explicit KupacTable(const std::u16string& folder);
  ~KupacTable();
  KupacTable(const KupacTable&) = delete;
  KupacTable& operator=(const KupacTable&) = delete;

  // Opens (or creates) the data and index files in the folder. A failure
  // is reported in a message box and passes on as MFileException.
  void Open();
  // Closes both files without deleting them.
  void Close();

  // The record number of the customer with that code; 0 when unknown.
  int32_t FindByCode(int32_t code);
  // Makes record recNo the current customer; 0 empties it (all zero).
  void LoadRecord(int32_t recNo);
  // FindByCode, then LoadRecord with its result.
  int32_t FindAndLoad(int32_t code);
  // FindByCode; when found, reads the record into the caller's buffer of
  // KupacRec::kSize bytes (or into *rec). Unknown: 0, the buffer untouched.
  int32_t FindInto(int32_t code, unsigned char* buffer);
  int32_t FindInto(int32_t code, KupacRec* rec);

  // Collects, in record order, every customer whose name, text2 or text3
  // holds the text (cut to 30 bytes of windows-1250), case-folded. An empty
  // text reads nothing. Returns the number of matches; none is shown.
  int SearchByName(const std::u16string& text);
  // REQUIRES: 1 <= k <= MatchCount() (other k change nothing).
  // Makes match k the current customer with its display texts.
  void SelectMatch(int k);
  // The code of match k (1-based); 0 outside 1..MatchCount().
  int32_t MatchCode(int k) const;

  // The texts of a record (recNo 0 in them).
  static KupacTexts TextsOf(const KupacRec& rec);
  // The texts of match k (1-based); empty texts outside 1..MatchCount().
  // Changes neither the current customer nor the match shown.
  KupacTexts MatchTexts(int k) const;
  // The texts of the customer with that code, those of the empty customer
  // (all zero) when the code is unknown, as FindAndLoad would make it
  // current; the current customer stays. File errors pass on.
  KupacTexts TextsForCode(int32_t code) const;

  // Fills the display texts from the current customer (TextsOf).
  void FormatTexts();
  // REQUIRES: 0 <= line <= 2 (name, text2, text3).
  const std::u16string& TextLine(int line) const { return texts_.lines[line]; }
  const std::u16string& AmountText(Amount a) const { return texts_.amounts[a]; }

  // full: rebuilds the index over "KupacPc.dat" (a complete data set has
  // just replaced it). Otherwise merges "KupacPc.upd" and deletes it. A
  // change file is refused as a whole (cause 14, naming "KupacPc.upd",
  // nothing written) when it cannot be read to its end or when a record
  // number lies beyond the data file's end plus the number of change
  // records; a record number below 1 stops the merge there (cause 16), the
  // changes before it staying applied. A refused or stopped change file is
  // kept. Records between the old end and an appended record become zero
  // records with key 0, as a rebuild would index them.
  void ApplyUpdates(bool full);

private:
  KupacTexts texts_;
};

}  // namespace trelan
