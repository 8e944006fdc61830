#include "data/RobaTable.h"

#include <cstring>

#include "storage/MFile.h"

namespace trelan {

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
  recNo = static_cast<int32_t>(DecodeFixed32(src));
  rec.Decode(src + kRecOffset);
}

}  // namespace trelan
