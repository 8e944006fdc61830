#include "data/KupacTable.h"

#include <cstring>

#include "storage/MFile.h"

namespace trelan {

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

}  // namespace trelan
