// The orders store's records: their byte images and their reading and
// writing, for the store itself and for the order upload.
#include "data/NardTable.h"

#include <cstring>

namespace trelan {

// The fields go out one by one at their packed offsets because the struct in memory may hold
// padding between them. The casts to unsigned keep the bits, so negative values such as a
// DeletedLineCount survive the round trip through Decode.
void NardRec::Encode(unsigned char* dst) const {
  EncodeFixed32(dst + kNumberOffset, static_cast<uint32_t>(number));
  EncodeFixed64(dst + kCreatedOffset, static_cast<uint64_t>(created));
  EncodeFixed64(dst + kSentAtOffset, static_cast<uint64_t>(sentAt));
  EncodeFixed32(dst + kCustomerOffset, static_cast<uint32_t>(customer));
  EncodeFixed32(dst + kDeliveryOffset, static_cast<uint32_t>(delivery));
  EncodeFixed32(dst + kTermOffset, static_cast<uint32_t>(term));
  EncodeFixed32(dst + kLineCountOffset, static_cast<uint32_t>(lineCount));
  EncodeDouble(dst + kTotalOffset, total);
}

void NardRec::Decode(const unsigned char* src) {
  number = static_cast<int32_t>(DecodeFixed32(src + kNumberOffset));
  created = static_cast<int64_t>(DecodeFixed64(src + kCreatedOffset));
  sentAt = static_cast<int64_t>(DecodeFixed64(src + kSentAtOffset));
  customer = static_cast<int32_t>(DecodeFixed32(src + kCustomerOffset));
  delivery = static_cast<int32_t>(DecodeFixed32(src + kDeliveryOffset));
  term = static_cast<int32_t>(DecodeFixed32(src + kTermOffset));
  lineCount = static_cast<int32_t>(DecodeFixed32(src + kLineCountOffset));
  total = DecodeDouble(src + kTotalOffset);
}

void ItemRec::Encode(unsigned char* dst) const {
  EncodeFixed32(dst + kLineNoOffset, static_cast<uint32_t>(lineNo));
  EncodeFixed32(dst + kOrderRecNoOffset, static_cast<uint32_t>(orderRecNo));
  std::memcpy(dst + kCodeOffset, code, kCodeWidth);
  EncodeDouble(dst + kQtyOffset, qty);
  EncodeDouble(dst + kPriceOffset, price);
}

void ItemRec::Decode(const unsigned char* src) {
  lineNo = static_cast<int32_t>(DecodeFixed32(src + kLineNoOffset));
  orderRecNo = static_cast<int32_t>(DecodeFixed32(src + kOrderRecNoOffset));
  std::memcpy(code, src + kCodeOffset, kCodeWidth);
  qty = DecodeDouble(src + kQtyOffset);
  price = DecodeDouble(src + kPriceOffset);
}

// Makes no range check and decodes free records too; PurgeOld depends on this to see created == 0.
void NardTable::ReadHeader(int32_t r, NardRec* rec) {
  unsigned char buf[NardRec::kSize];
  nard_.ReadRecord(buf, r);
  rec->Decode(buf);
}

// Does not flush, so that a caller can write many records and commit once.
void NardTable::WriteHeader(int32_t r, const NardRec& rec) {
  unsigned char buf[NardRec::kSize];
  rec.Encode(buf);
  nard_.WriteRecord(buf, r);
}

// x is a record number in the file, not a line number within an order; ReadLine gets from one to
// the other through the index.
void NardTable::ReadItem(int32_t x, ItemRec* rec) {
  unsigned char buf[ItemRec::kSize];
  items_.ReadRecord(buf, x);
  rec->Decode(buf);
}

void NardTable::WriteItem(int32_t x, const ItemRec& rec) {
  unsigned char buf[ItemRec::kSize];
  rec.Encode(buf);
  items_.WriteRecord(buf, x);
}

// Lines are committed before the headers that count them. PurgeOld needs the reverse for its
// deletions and so commits each file itself.
void NardTable::Flush() {
  items_.Commit();
  nard_.Commit();
}

bool NardTable::ReadOrderHeader(int32_t i, unsigned char* buffer) const {
  if (i < 1 || i > nard_.GetCount()) return false;
  nard_.ReadRecord(buffer, i);
  NardRec h;
  h.Decode(buffer);
  return h.created != 0;
}

bool NardTable::ReadOrderHeader(int32_t i, NardRec* rec) const {
  unsigned char buf[NardRec::kSize];
  // For an i out of range nothing is read into buf; filling it from rec first means the Decode
  // below gives rec its own values back instead of uninitialised bytes.
  rec->Encode(buf);
  bool result = ReadOrderHeader(i, buf);
  rec->Decode(buf);
  return result;
}

void NardTable::WriteOrderHeader(int32_t i, const unsigned char* buffer) {
  try {
    nard_.WriteRecord(buffer, i);
    nard_.Commit();
  } catch (const CException&) {
    // This write does not run through Guarded, so the failure is recorded here before the error
    // passes on.
    failed_ = true;
    throw;
  }
}

void NardTable::WriteOrderHeader(int32_t i, const NardRec& rec) {
  unsigned char buf[NardRec::kSize];
  rec.Encode(buf);
  WriteOrderHeader(i, buf);
}

bool NardTable::ReadLine(int32_t r, int32_t n, unsigned char* buffer) const {
  // Order 0 or line 0 names no line; the key 0 would find a free record.
  if (r < 1 || n < 1) return false;
  int32_t x = itemsIdx_.Find(ItemRec::KeyOf(r, n));
  // A record number outside the data file counts as no such line, so an index entry past its end
  // is not followed.
  if (x < 1 || x > items_.GetCount()) return false;
  items_.ReadRecord(buffer, x);
  return true;
}

bool NardTable::ReadLine(int32_t r, int32_t n, ItemRec* rec) const {
  unsigned char buf[ItemRec::kSize];
  // Returning before Decode leaves rec as it was when there is no such line.
  if (!ReadLine(r, n, buf)) return false;
  rec->Decode(buf);
  return true;
}

}  // namespace trelan
