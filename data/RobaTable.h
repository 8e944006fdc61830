// The goods table: the device's copy of the company's goods catalogue,
// "RobaPc.dat" with the index "RobaPc.idx" on the goods code (compared
// case-folded), and the change file "RobaPc.upd" that a data download leaves
// for a merge.
#pragma once

#include <cstdint>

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

}  // namespace trelan
