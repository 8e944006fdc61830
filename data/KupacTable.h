// The customers table: the device's copy of the company's customer list,
// "KupacPc.dat" with the index "KupacPc.idx" on the customer code, and the
// change file "KupacPc.upd" that a data download leaves for a merge.
#pragma once

#include <cstdint>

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

}  // namespace trelan
