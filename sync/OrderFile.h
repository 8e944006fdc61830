// The order text file: the contract with the company server for one sent
// order. Plain 8-bit text (windows-1250), no byte-order mark, every line
// ending in CR LF:
//
//   line   written when            format                    bytes
//   O      lines bit 0             "O:%4d"   operator code    8
//   I      lines bit 1             "I:" name                 2 + name + 2
//   S      lines bit 2             "S:%8d"   customer code    12
//   R      lines bit 3             "R:%4d"   payment term     8
//   D      lines bit 4             "D:%1d"   delivery + 1     5
//   N      lines bit 5             "N:" delivery option text 4 + text
//   K      lines bit 6             "K:" remark               2 + remark + 2
//   empty  lines > 0               CR LF                     2
//   item   prices off              "%14.14s%15.3f"           31
//   item   prices on               "%14.14s%15.3f%15.2f"     46
//
// The numeric fields are fixed-width for the server's reader, so a value
// whose text is wider than its field is refused rather than written, and
// so is an item whose quantity or price is not a finite number. Every
// control character inside the I, N or K text (CR and LF among them)
// becomes a blank, so every value stays on its line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelan {

// One item line: the goods code (8-bit, at most 14 bytes used), quantity, price.
struct OrderFileLine {
  std::string code;
  double qty = 0;
  double price = 0;
};

// Everything the file is made from.
struct OrderFileData {
  int32_t fileLines = 0;   // orderFileLines: the TrelanCfgRec::k...Line bits select O I S R D N K
  bool linePrices = false; // orderLinePrices
  int32_t oprCode = 0;
  std::u16string oprName;
  int32_t customerCode = 0;
  int32_t term = 0;
  int32_t delivery = 0;    // 0-based; the file carries delivery + 1
  std::u16string deliveryName;
  std::u16string remark;
  std::vector<OrderFileLine> lines;
};

// The longest remark text, in bytes after conversion, that the K line takes.
constexpr size_t kMaxRemarkBytes = 253;

// Builds the file's bytes into *bytes. Returns the refusal message (and
// leaves *bytes empty) when a value does not fit its field: the operator
// code, customer code, payment term or delivery number wider than its
// field, a remark longer than kMaxRemarkBytes, or an item quantity or price
// wider than its column or not finite.
std::optional<std::u16string> FormatOrderFile(const OrderFileData& data, std::string* bytes);

// File number = operator code * 100000 + order number. REQUIRES: operator
// code 0..999 and order number 0..99999 (else the name is not 8 digits).
int32_t OrderFileNumber(int32_t oprCode, int32_t orderNo);

// "XXXXXXXX.txt" with the eight X replaced by the file number in eight digits.
std::u16string OrderFileName(int32_t fileNumber);

// The refusal message when the operator code or the order number would not
// make an eight-digit file number; nothing when they do.
std::optional<std::u16string> CheckOrderFileNumber(int32_t oprCode, int32_t orderNo);

}  // namespace trelan
