// The two configuration files of the program folder: "Trelan.cfg", set by
// the company and delivered with the data, and "Local.cfg", the device's own
// settings. Both are record files without header whose record 1 is the
// whole configuration.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "storage/MFile.h"

namespace trelan {

// Record 1 of "Local.cfg" (2424 bytes). int32 little-endian; UTF-16 LE text
// fields end with a zero unit inside the field (N units hold N - 1 characters).
//
//   offset  width  field            default
//   0       4      oprCode          0      operator code 1..999, 0 = not set
//   4       80     oprName[40]      ""     operator name, at most 39 characters
//   84      4      nextOrderNo      1      number of the next order sent, 1..99999
//   88      4      autoDelete       1
//   92      4      keepUnsent       10
//   96      4      keepUnsentUnit   2      0 minutes, 1 hours, 2 days
//   100     4      keepSent         2
//   104     4      keepSentUnit     2
//   108     4      updSeries        1      update series last followed
//   112     4      updNext          0      first update number not applied
//   116     512    ftpAddress[256]  ""
//   628     128    ftpUser[64]      ""
//   756     128    ftpPassword[64]  ""     kept in the clear: the file is 0600
//   884     4      ftpPort          21
//   888     512    ftpDataFolder[256]
//   1400    512    ftpOrderFolder[256]
//   1912    512    deliveryList[256]       copy of deliveryOptions, made by Load
struct LocalCfgRec {
  static constexpr int kSize = 2424;

  int32_t oprCode = 0;
  char16_t oprName[40] = {};
  int32_t nextOrderNo = 0;
  int32_t autoDelete = 0;
  int32_t keepUnsent = 0;
  int32_t keepUnsentUnit = 0;
  int32_t keepSent = 0;
  int32_t keepSentUnit = 0;
  int32_t updSeries = 0;
  int32_t updNext = 0;
  char16_t ftpAddress[256] = {};
  char16_t ftpUser[64] = {};
  char16_t ftpPassword[64] = {};
  int32_t ftpPort = 0;
  char16_t ftpDataFolder[256] = {};
  char16_t ftpOrderFolder[256] = {};
  char16_t deliveryList[256] = {};

  void Encode(unsigned char* out) const;
  void Decode(const unsigned char* in);
  // Zero everywhere, then the defaults of a new device.
  void SetDefaults();
};

// Record 1 of "Trelan.cfg" (1184 bytes). 8-bit texts are windows-1250,
// zero-terminated inside their field (a full field ends at its last byte).
//
//   offset  width  field
//   0       256    oldFtpAddress      older place of the FTP settings,
//   256     64     oldFtpUser         read only when an older "Local.cfg"
//   320     64     oldFtpPassword     is migrated
//   384     4      oldFtpPort
//   388     256    oldFtpDataFolder
//   644     256    oldFtpOrderFolder
//   900     4      reserved
//   904     4      allowUnknownGoods  order lines may carry unknown goods codes
//   908     4      priceEditable      the operator may change a line's price
//   912     4      balanceRows        bits: 0 "Saldo:", 1 "U valuti:", 2 "Van valute:"
//   916     4      termEditable       the payment term may be changed
//   920     256    deliveryOptions    items separated by ";"
//   1176    4      orderFileLines     bits 0..6: header lines O I S R D N K
//   1180    4      orderLinePrices    item lines carry prices
struct TrelanCfgRec {
  static constexpr int kSize = 1184;

  // The bits of orderFileLines: the header lines of the order file, in the
  // order the file carries them.
  static constexpr int32_t kOprCodeLine = 1 << 0;       // "O:" operator code
  static constexpr int32_t kOprNameLine = 1 << 1;       // "I:" operator name
  static constexpr int32_t kCustomerLine = 1 << 2;      // "S:" customer code
  static constexpr int32_t kTermLine = 1 << 3;          // "R:" payment term
  static constexpr int32_t kDeliveryLine = 1 << 4;      // "D:" delivery option's number
  static constexpr int32_t kDeliveryNameLine = 1 << 5;  // "N:" delivery option's text
  static constexpr int32_t kRemarkLine = 1 << 6;        // "K:" remark; also enables the remark button
  static constexpr int32_t kAllHeaderLines = (1 << 7) - 1;

  char oldFtpAddress[256] = {};
  char oldFtpUser[64] = {};
  char oldFtpPassword[64] = {};
  int32_t oldFtpPort = 0;
  char oldFtpDataFolder[256] = {};
  char oldFtpOrderFolder[256] = {};
  int32_t reserved = 0;
  int32_t allowUnknownGoods = 0;
  int32_t priceEditable = 0;
  int32_t balanceRows = 0;
  int32_t termEditable = 0;
  char deliveryOptions[256] = {};
  int32_t orderFileLines = 0;
  int32_t orderLinePrices = 0;

  void Encode(unsigned char* out) const;
  void Decode(const unsigned char* in);
};

// The text of a UTF-16 field (up to its first zero unit or its end).
template <size_t N>
std::u16string FieldText(const char16_t (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::u16string(field, n);
}

// The characters a UTF-16 field of a record holds: its units less the
// terminator (the limit of the dialogs and of `trelan-cli config set`).
template <class Record, size_t N>
constexpr int FieldChars(char16_t (Record::*)[N]) {
  return static_cast<int>(N) - 1;
}

// Stores text into a UTF-16 field, cut to N - 1 units, zero-filled behind.
template <size_t N>
void SetFieldText(char16_t (&field)[N], const std::u16string& text) {
  size_t n = std::min(text.size(), N - 1);
  for (size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : 0;
}

class CfgFiles {
public:
  // Does not load: the program folder is known only once the program has
  // started; the program and the tools call Load first thing.
  CfgFiles() = default;

  // Reads or initialises both records (migrating an older "Local.cfg") and
  // sets loaded. File errors raise MFileException.
  void Load();
  // Writes LocalCfgRec as record 1 of "Local.cfg".
  void SaveLocal();
  // Re-reads "Local.cfg", sets nextOrderNo to n (1 when n > 99999), writes it.
  void SetNextOrderNo(int32_t n);
  void SetUpdateState(int32_t series, int32_t next);
  int64_t UnsentKeepSeconds() const;
  int64_t SentKeepSeconds() const;
  // The spans the clean-up deletes by: SentKeepSeconds, and
  // UnsentKeepSeconds unless the unsent settings are ones CheckRetention
  // refuses (a damaged "Local.cfg"); then no unsent order is deleted, since
  // unsent orders exist nowhere but on the device. With the automatic
  // deletion switched off (autoDelete 0) both spans are endless: the
  // clean-up deletes no order.
  int64_t UnsentPurgeSeconds() const;
  int64_t SentPurgeSeconds() const;
  // Item k (from 0) of deliveryList; empty when the list has fewer items.
  std::u16string DeliveryItem(int k) const;

  static int64_t UnitSeconds(int32_t unit);

  TrelanCfgRec trelan;
  LocalCfgRec local;
  bool loaded = false;

private:
  void OpenBoth();
  void CloseBoth();
  // Runs work with both files open; closes them however work ends.
  void WithBoth(const std::function<void()>& work);
  // Writes a whole LocalCfgRec image as "Local.cfg": into a new file of
  // its owner's only (mode 0600), flushed, renamed over the old one (a
  // link there is replaced, never written through), and the folder
  // flushed; so a power cut leaves the old settings or the new ones, never
  // a mixture of their sectors. Failures raise MFileException naming
  // "Local.cfg" (a failed folder flush, CFileException).
  void WriteLocal(const unsigned char* image);

  MFile trelanFile_;
  MFile localFile_;
};

extern CfgFiles theCfg;

// FTP dialog: the port the session connects to keeps only 16 bits, so a
// larger number would quietly mean another port.
constexpr int32_t kMinFtpPort = 1;
constexpr int32_t kMaxFtpPort = 65535;
// Operator dialog: code 1..999, name at most 39 characters, next number
// 1..99999, checked in that order; then the name must not be empty.
std::optional<std::u16string> CheckOperator(int32_t code, const std::u16string& name, int32_t nextOrderNo);
// Retention dialog: the unsent period kMinKeepUnsent or more (unsent orders
// exist nowhere but on the device: a period of 0 would delete each at the
// next clean-up), the sent period 0 or more, each unit 0..2 (minutes,
// hours, days; a text typed into the unit box that is not one of its items
// gives -1), checked in the dialog's order: unsent period, its unit, sent
// period, its unit. A refused unit or period would let the clean-up delete
// every order, unsent ones included.
constexpr int32_t kMinKeepUnsent = 1;
constexpr int32_t kMinKeepSent = 0;
std::optional<std::u16string> CheckRetention(int32_t keepUnsent, int32_t keepUnsentUnit, int32_t keepSent,
                                             int32_t keepSentUnit);

}  // namespace trelan
