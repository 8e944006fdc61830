/*
 * Converts customers between packed file images and structs, and looks them up by code through the
 * index or by name through a scan of the data file. The file work is done by shared table
 * templates, which learn the record layout and key from KupacUpdates. The current record and its
 * display texts are separate state: loading a record changes only the first, so FormatTexts must
 * follow before the texts match it, whereas SelectMatch does both.
 */
#include "data/KupacTable.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "data/TableUpdates.h"
#include "platform/Text.h"
#include "storage/MFileException.h"

namespace trelan {

// Fields are copied one by one because the struct is not the file image: saldo lies at byte 97 on
// disk, but the compiler may pad before a double in memory.
void KupacRec::Encode(unsigned char* dst) const {
  EncodeFixed32(dst + kCodeOffset, static_cast<uint32_t>(code));
  std::memcpy(dst + kNameOffset, name, kTextWidth);
  std::memcpy(dst + kText2Offset, text2, kTextWidth);
  std::memcpy(dst + kText3Offset, text3, kTextWidth);
  EncodeDouble(dst + kSaldoOffset, saldo);
  EncodeDouble(dst + kUValutiOffset, uValuti);
  EncodeDouble(dst + kVanValuteOffset, vanValute);
}

void KupacRec::Decode(const unsigned char* src) {
  code = static_cast<int32_t>(DecodeFixed32(src + kCodeOffset));
  std::memcpy(name, src + kNameOffset, kTextWidth);
  std::memcpy(text2, src + kText2Offset, kTextWidth);
  std::memcpy(text3, src + kText3Offset, kTextWidth);
  saldo = DecodeDouble(src + kSaldoOffset);
  uValuti = DecodeDouble(src + kUValutiOffset);
  vanValute = DecodeDouble(src + kVanValuteOffset);
}

void KupacUpdRec::Encode(unsigned char* dst) const {
  EncodeFixed32(dst, static_cast<uint32_t>(recNo));
  rec.Encode(dst + kRecOffset);
}

void KupacUpdRec::Decode(const unsigned char* src) {
  recNo = static_cast<int32_t>(DecodeFixed32(src));
  rec.Decode(src + kRecOffset);
}

namespace {
struct KupacUpdates {
  using Rec = KupacRec;
  using UpdRec = KupacUpdRec;
  using Index = Int32Index;
  // Takes the key straight from a record image, so comparing keys needs no full Decode.
  static int32_t KeyOf(const unsigned char* rec) {
    return static_cast<int32_t>(DecodeFixed32(rec + KupacRec::kCodeOffset));
  }
  static bool SameKey(const unsigned char* a, const unsigned char* b) { return KeyOf(a) == KeyOf(b); }
  static bool HasKey(const unsigned char* rec, int32_t key) { return KeyOf(rec) == key; }
  static constexpr int32_t kLowestKey = INT32_MIN;
};
}  // namespace

// If Open throws, the destructor body does not run; the base class's members clean up after
// themselves.
KupacTable::KupacTable(const std::u16string& programFolder) : CodeTable(programFolder) { Open(); }

KupacTable::~KupacTable() {
  // An exception leaving a destructor would end the program, so a failed close is dropped here.
  // Call Close directly to learn of it.
  try {
    Close();
  } catch (...) {
  }
}

void KupacTable::Open() {
  OpenTableFiles<KupacUpdates>(dataFile_, index_, updFile_, folder_, kDataName, kIndexName, kUpdName, &indexCounted_,
                               &indexBuilt_);
}

void KupacTable::Close() { CloseTableFiles(dataFile_, index_); }

int32_t KupacTable::FindByCode(int32_t code) {
  unsigned char buf[KupacRec::kSize];
  // buf is only working space for the lookup; the record left in it is discarded.
  return FindChecked<KupacUpdates>(dataFile_, index_, code, buf, &indexCounted_);
}

void KupacTable::LoadRecord(int32_t recNo) {
  if (recNo == 0) {
    current_ = KupacRec();
    currentRecNo_ = 0;
    return;
  }
  unsigned char buf[KupacRec::kSize] = {};
  // Reading comes before any assignment, so if it throws, the previous customer and its number
  // stay together.
  dataFile_.ReadRecord(buf, recNo);
  current_.Decode(buf);
  currentRecNo_ = recNo;
}

int32_t KupacTable::FindAndLoad(int32_t code) {
  int32_t r = FindByCode(code);
  // An unknown code gives 0, which empties the current customer instead of keeping the last one.
  LoadRecord(r);
  return r;
}

int32_t KupacTable::FindInto(int32_t code, unsigned char* buffer) {
  // The lookup works in a local buffer, so a miss or an exception leaves the caller's bytes as
  // they were.
  unsigned char buf[KupacRec::kSize] = {};
  int32_t r = FindChecked<KupacUpdates>(dataFile_, index_, code, buf, &indexCounted_);
  if (r == 0) return 0;
  std::memcpy(buffer, buf, sizeof buf);
  return r;
}

int32_t KupacTable::FindInto(int32_t code, KupacRec* rec) {
  unsigned char buf[KupacRec::kSize];
  int32_t r = FindInto(code, buf);
  if (r != 0) rec->Decode(buf);
  return r;
}

int KupacTable::SearchByName(const std::u16string& text) {
  static constexpr FieldSpan kFields[] = {{KupacRec::kNameOffset, KupacRec::kTextWidth},
                                          {KupacRec::kText2Offset, KupacRec::kTextWidth},
                                          {KupacRec::kText3Offset, KupacRec::kTextWidth}};
  return matches_.Search(dataFile_, text, kFields, static_cast<int>(std::size(kFields)));
}

void KupacTable::SelectMatch(int k) {
  if (ShowMatch(k)) FormatTexts();
}

int32_t KupacTable::MatchCode(int k) const { return matches_.Has(k) ? matches_.At(k).code : 0; }

KupacTexts KupacTable::TextsOf(const KupacRec& rec) {
  KupacTexts t;
  t.code = rec.code;
  t.lines[0] = AnsiToWide(rec.name, KupacRec::kTextWidth);
  t.lines[1] = AnsiToWide(rec.text2, KupacRec::kTextWidth);
  t.lines[2] = AnsiToWide(rec.text3, KupacRec::kTextWidth);
  // Padding to 14 characters lines the amounts up on the right: 1234.5 becomes 1234.50 with seven
  // spaces before it.
  t.amounts[kSaldo] = WFormat("%14.2f", rec.saldo);
  t.amounts[kUValuti] = WFormat("%14.2f", rec.uValuti);
  t.amounts[kVanValute] = WFormat("%14.2f", rec.vanValute);
  return t;
}

KupacTexts KupacTable::MatchTexts(int k) const {
  if (!matches_.Has(k)) return KupacTexts();
  KupacTexts t = TextsOf(matches_.At(k));
  t.recNo = matches_.RecNoAt(k);
  return t;
}

KupacTexts KupacTable::TextsForCode(int32_t code) const {
  unsigned char buf[KupacRec::kSize] = {};
  int32_t r = FindChecked<KupacUpdates>(dataFile_, index_, code, buf, &indexCounted_);
  KupacRec rec;
  // For an unknown code rec stays zero, so the texts carry code 0, not the code asked for.
  if (r != 0) rec.Decode(buf);
  KupacTexts t = TextsOf(rec);
  t.recNo = r;
  return t;
}

void KupacTable::FormatTexts() {
  texts_ = TextsOf(current_);
  texts_.recNo = currentRecNo_;
}

void KupacTable::ApplyUpdates(bool full) {
  // The current customer, the matches and the texts are not passed on, so they still hold what was
  // read before the merge until loaded or searched again.
  ApplyTableUpdates<KupacUpdates>(full, dataFile_, index_, updFile_, folder_, kUpdName, &indexSuspect_, &indexCounted_,
                                  &indexBuilt_);
}

}  // namespace trelan
