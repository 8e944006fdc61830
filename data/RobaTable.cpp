/*
 * Converts goods records between memory and their disk image, finds them by code or name, and
 * formats them for display. File opening, checked lookup and merging are done by shared templates,
 * to which RobaUpdates supplies the record types and key rules. FindAndLoad and TextsForCode both
 * go through Lookup, but only the first replaces the current article. It does not refresh the
 * display texts, so FormatTexts must follow it, whereas SelectMatch does both. SearchByName has to
 * fill the match list before matches can be selected or formatted.
 */
#include "data/RobaTable.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "data/TableUpdates.h"
#include "index/Collation.h"
#include "platform/Text.h"
#include "storage/MFileException.h"

namespace trelan {

// Goes field by field because the packed layout differs from the struct's: pak sits at offset 50
// in the image, while a compiler aligning floats to 4 bytes puts it at 52 in memory.
void RobaRec::Encode(unsigned char* dst) const {
  std::memcpy(dst + kCodeOffset, code, kCodeWidth);
  std::memcpy(dst + kNameOffset, name, kNameWidth);
  std::memcpy(dst + kMeraOffset, mera, kMeraWidth);
  EncodeFloat(dst + kPakOffset, pak);
  EncodeFixed16(dst + kRokOffset, rok);
  EncodeDouble(dst + kCenaOffset, cena);
  EncodeDouble(dst + kZalihaOffset, zaliha);
}

void RobaRec::Decode(const unsigned char* src) {
  std::memcpy(code, src + kCodeOffset, kCodeWidth);
  std::memcpy(name, src + kNameOffset, kNameWidth);
  std::memcpy(mera, src + kMeraOffset, kMeraWidth);
  pak = DecodeFloat(src + kPakOffset);
  rok = DecodeFixed16(src + kRokOffset);
  cena = DecodeDouble(src + kCenaOffset);
  zaliha = DecodeDouble(src + kZalihaOffset);
}

void RobaUpdRec::Encode(unsigned char* dst) const {
  EncodeFixed32(dst, static_cast<uint32_t>(recNo));
  rec.Encode(dst + kRecOffset);
}

void RobaUpdRec::Decode(const unsigned char* src) {
  // The cast back restores the sign, so a negative record number in a change file stays negative
  // and is not taken for a huge one.
  recNo = static_cast<int32_t>(DecodeFixed32(src));
  rec.Decode(src + kRecOffset);
}

namespace {

TextKey KeyOf(const unsigned char* codeField) {
  TextKey k;
  std::memcpy(k.bytes, codeField, sizeof k.bytes);
  return k;
}

}  // namespace

namespace {
// The goods table's side of the shared table templates: its record, change and index types, and
// how a key is taken from a raw record image and compared.
struct RobaUpdates {
  using Rec = RobaRec;
  using UpdRec = RobaUpdRec;
  using Index = TextIndex;
  // The qualification reaches the function above; a plain KeyOf would name this member and call
  // itself.
  static TextKey KeyOf(const unsigned char* rec) { return trelan::KeyOf(rec + RobaRec::kCodeOffset); }
  // A change of letter case only keeps the key: the index compares folded.
  static bool SameKey(const unsigned char* a, const unsigned char* b) {
    return CompareFoldedN(reinterpret_cast<const char*>(a) + RobaRec::kCodeOffset,
                          reinterpret_cast<const char*>(b) + RobaRec::kCodeOffset, RobaRec::kCodeWidth) == 0;
  }
  static bool HasKey(const unsigned char* rec, const TextKey& key) {
    return CompareFoldedN(reinterpret_cast<const char*>(rec) + RobaRec::kCodeOffset, key.bytes, RobaRec::kCodeWidth) == 0;
  }
  static constexpr TextKey kLowestKey = {};
};
}  // namespace

RobaTable::RobaTable(const std::u16string& programFolder) : CodeTable(programFolder) { Open(); }

RobaTable::~RobaTable() {
  // Destructors are noexcept by default, so an exception leaving this one would end the program.
  try {
    Close();
  } catch (...) {
  }
}

void RobaTable::Open() {
  OpenTableFiles<RobaUpdates>(dataFile_, index_, updFile_, folder_, kDataName, kIndexName, kUpdName, &indexCounted_,
                              &indexBuilt_);
}

void RobaTable::Close() { CloseTableFiles(dataFile_, index_); }

int32_t RobaTable::Lookup(const char* code, RobaRec* rec) const {
  TextKey key;
  // A null code is looked up as the empty text.
  PutField(key.bytes, sizeof key.bytes, code ? std::string(code) : std::string());
  unsigned char buf[RobaRec::kSize];
  // "0" names no article (the order form looks it up for every new line):
  // that it is not found shows nothing of the index, which is then not
  // counted against the data file.
  const bool noCode = code != nullptr && code[0] == '0' && code[1] == 0;
  // Only a "0" missing from the index takes the short way. A "0" that is there goes through
  // FindChecked like other codes, since buf is needed for Decode.
  int32_t r = noCode && index_.Find(key) == 0 ? 0 : FindChecked<RobaUpdates>(dataFile_, index_, key, buf, &indexCounted_);
  if (r == 0) {
    *rec = RobaRec();
    // The unknown article carries the code that CheckOrderLine refuses.
    rec->code[0] = '0';
    return 0;
  }
  rec->Decode(buf);
  return r;
}

int32_t RobaTable::FindAndLoad(const char* code) {
  RobaRec rec;
  // Looked up into a local record, so that an exception leaves the current article and its number
  // as they were.
  int32_t r = Lookup(code, &rec);
  current_ = rec;
  currentRecNo_ = r;
  return r;
}

int RobaTable::SearchByName(const std::u16string& text) {
  static constexpr FieldSpan kName[] = {{RobaRec::kNameOffset, RobaRec::kNameWidth}};
  return matches_.Search(dataFile_, text, kName, static_cast<int>(std::size(kName)));
}

void RobaTable::SelectMatch(int k) {
  if (!ShowMatch(k)) return;
  // Kept apart from texts_, which FormatTexts replaces as a whole with an empty matchNo.
  matchNoText_ = WFormat("%5d.", k);
  FormatTexts();
}

RobaTexts RobaTable::TextsOf(const RobaRec& rec) {
  RobaTexts t;
  t.code = AnsiToWide(rec.code, RobaRec::kCodeWidth);
  t.name = AnsiToWide(rec.name, RobaRec::kNameWidth);
  t.mera = AnsiToWide(rec.mera, RobaRec::kMeraWidth);
  t.pak = WFormat("%8.3f", static_cast<double>(rec.pak));
  t.rok = WFormat("%3d", static_cast<int>(rec.rok));
  // A negative stock, and minus zero, are shown as 0.000.
  const double zaliha = rec.zaliha <= 0 ? 0 : rec.zaliha;
  // Without a price the stock is hidden too: price 0 with stock 12.5 shows dashes for both, while
  // price 99.5 shows "99.50" and "12.500", padded on the left to 10 and 11 characters.
  if (rec.cena == 0) {
    t.cena = u"-------";
    t.zaliha = u"--------";
  } else {
    t.cena = WFormat("%10.2f", rec.cena);
    t.zaliha = WFormat("%11.3f", zaliha);
  }
  return t;
}

RobaTexts RobaTable::MatchTexts(int k) const {
  if (!matches_.Has(k)) return RobaTexts();
  RobaTexts t = TextsOf(matches_.At(k));
  t.recNo = matches_.RecNoAt(k);
  // The number is k itself, counted from 1: match 3 gives four spaces and "3.".
  t.matchNo = WFormat("%5d.", k);
  return t;
}

RobaTexts RobaTable::TextsForCode(const char* code) const {
  RobaRec rec;
  int32_t r = Lookup(code, &rec);
  RobaTexts t = TextsOf(rec);
  // For an unknown code this is 0, and the texts show code "0" with dashes for price and stock.
  t.recNo = r;
  return t;
}

void RobaTable::FormatTexts() {
  // Changes the article itself, so later readers of the current stock get 0 as well; TextsOf alone
  // changes only what is shown.
  if (current_.zaliha <= 0) current_.zaliha = 0;
  texts_ = TextsOf(current_);
  texts_.recNo = currentRecNo_;
}

void RobaTable::ApplyUpdates(bool full) {
  // The index flags go in by address, so the merge or rebuild updates the same state that Open and
  // Lookup use.
  ApplyTableUpdates<RobaUpdates>(full, dataFile_, index_, updFile_, folder_, kUpdName, &indexSuspect_, &indexCounted_,
                                 &indexBuilt_);
}

}  // namespace trelan
