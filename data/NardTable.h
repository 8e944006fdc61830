// The orders store: the orders the operator enters on the device. One header
// record per order in "Nard.dat", one record per order line in "Items.dat",
// a B-tree index beside each ("Nard.idx" keyed by the creation time,
// "Items.idx" keyed by order record number * 2^32 + line number), and the
// remarks in "Rem.dat" (RemTable). A deleted order or line leaves a free
// record (key 0) that the next new order or line takes again; only PurgeOld
// shortens the files.
//
// The store also holds the working copy of the current order and of the
// line being edited, and the list of stored orders for the orders list; it
// gives the display texts of any row of that list and of any line of the
// current order as values.
//
// Crash safety. Every change is written through at once and its records
// are flushed to the disk before the operation returns; opening the store
// (and a failed write) repairs what an interruption or a power cut can
// leave behind, so that every operation is found whole or not at all
// (NardOpen.cpp says how).
//
// Two choices of this store: taking a free header record for a new order
// (or a new one at the end of the file) drops any remark still filed under
// that record number, so a new order never inherits an old remark; and
// PurgeOld spares the record of the working order when the purge did not
// delete that order (a new order that has a customer or a remark but no
// line yet keeps its record and its remark). A working order that a failed
// clean-up deleted (freed, perhaps cut off) is no order any more: the next
// operation of the store starts it anew as a new empty order.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/OrderNumbers.h"
#include "data/RemTable.h"
#include "index/MIndex.h"
#include "platform/Exception.h"
#include "storage/MFile.h"

namespace trelan {

// One order header, a record of "Nard.dat". Packed, little-endian:
//
//   offset  width  type    field
//   0       4      int32   number     order number, given at the first
//                                     successful send; 0 = never sent
//   4       8      int64   created    creation time (UTC seconds), set with
//                                     the first line; 0 = free record
//   12      8      int64   sentAt     time of the last successful send; 0 = not sent
//   20      4      int32   customer   customer code; 0 = none chosen
//   24      4      int32   delivery   index of the delivery option, from 0
//   28      4      int32   term       payment term
//   32      4      int32   lineCount  number of lines
//   36      8      double  total      sum of qty * price over the lines
struct NardRec {
  static constexpr int kNumberOffset = 0;
  static constexpr int kCreatedOffset = 4;
  static constexpr int kSentAtOffset = 12;
  static constexpr int kCustomerOffset = 20;
  static constexpr int kDeliveryOffset = 24;
  static constexpr int kTermOffset = 28;
  static constexpr int kLineCountOffset = 32;
  static constexpr int kTotalOffset = 36;
  static constexpr int kSize = 44;

  int32_t number = 0;
  int64_t created = 0;
  int64_t sentAt = 0;
  int32_t customer = 0;
  int32_t delivery = 0;
  int32_t term = 0;
  int32_t lineCount = 0;
  double total = 0;

  void Encode(unsigned char* dst) const;
  // Every byte pattern is accepted.
  void Decode(const unsigned char* src);
  bool operator==(const NardRec&) const = default;
};
static_assert(NardRec::kTotalOffset + 8 == NardRec::kSize && NardRec::kSize == 44, "NardRec is 44 bytes");

// The line count a deleted order's free header keeps until its lines are
// freed: the count negated (at least 1), so that the repair at open tells an
// order being deleted from a header wiped or zeroed by damage.
constexpr int32_t DeletedLineCount(int32_t lineCount) { return lineCount >= 1 ? -lineCount : -1; }

// One order line, a record of "Items.dat". Packed, little-endian:
//
//   offset  width  type    field
//   0       4      int32   lineNo      line number in the order, 1..lineCount;
//                                      0 = free record
//   4       4      int32   orderRecNo  header record number in "Nard.dat";
//                                      0 = free record
//   8       15     8-bit   code        goods code, windows-1250, at most 14
//                                      characters and a zero byte
//   23      8      double  qty         quantity
//   31      8      double  price       price per unit
//
// The index key is the first 8 bytes read as one int64, little-endian:
// orderRecNo * 2^32 + lineNo.
struct ItemRec {
  static constexpr int kCodeWidth = 15;
  static constexpr int kLineNoOffset = 0;
  static constexpr int kOrderRecNoOffset = 4;
  static constexpr int kCodeOffset = 8;
  static constexpr int kQtyOffset = 23;
  static constexpr int kPriceOffset = 31;
  static constexpr int kSize = 39;

  int32_t lineNo = 0;
  int32_t orderRecNo = 0;
  char code[kCodeWidth] = {};
  double qty = 0;
  double price = 0;

  void Encode(unsigned char* dst) const;
  // Every byte pattern is accepted; code need not hold its zero byte.
  void Decode(const unsigned char* src);
  int64_t Key() const { return KeyOf(orderRecNo, lineNo); }
  static int64_t KeyOf(int32_t orderRecNo, int32_t lineNo) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(orderRecNo)) << 32) |
                                static_cast<uint32_t>(lineNo));
  }
  bool IsFree() const { return lineNo == 0 && orderRecNo == 0; }
};
static_assert(ItemRec::kPriceOffset + 8 == ItemRec::kSize && ItemRec::kSize == 39, "ItemRec is 39 bytes");

// The display texts of one row of the orders list. Row "%4d", number
// "%4d" (a single space for 0), created and sentAt in local time
// "%d.%m.%y %H:%M" (a single space for sentAt 0; a time that cannot be
// converted gives an empty text), lineCount "%4d", total "%11.2f"; and the
// row's customer, delivery and term for the caller.
struct OrderRowTexts {
  std::u16string row, number, created, lineCount, total, sent;
  int32_t customer = 0;
  int32_t delivery = 0;
  int32_t term = 0;
};

// The display texts of one line of an order: line number "%3d.", code (at
// most 14 characters), quantity "%10.3f", price "%10.2f". A line that does
// not exist gives the line number and empty texts.
struct LineRowTexts {
  std::u16string lineNo, code, qty, price;
};

// A change to an order that was sent (its sentAt is not 0) — a line stored,
// changed or deleted, a header field or the remark changed — is refused
// with this exception: the order stays as the office received it, and what
// is missing goes into a new order. Sending it again stays possible.
class SentOrderRefusal : public CException {
public:
  static constexpr const char16_t* kText =
      u"Narudžbina je već poslata i ne može se menjati.\nZa izmenu započnite novu narudžbinu (\"Nova\").";
  bool GetErrorMessage(char16_t* buf, int maxLen, unsigned* helpContext = nullptr) const override;
};

// The line under the report of a store that another opener holds.
constexpr const char16_t* kAlreadyRunningText = u"Trelan je već pokrenut.";

class NardTable {
public:
  static constexpr const char16_t* kNardName = u"Nard.dat";
  static constexpr const char16_t* kNardIndexName = u"Nard.idx";
  static constexpr const char16_t* kItemsName = u"Items.dat";
  static constexpr const char16_t* kItemsIndexName = u"Items.idx";
  // Names the orders a clean-up is deleting while it frees them
  // (platform/Journal.h): an open that finds it finishes the clean-up.
  static constexpr const char16_t* kPurgeJournalName = u"Nard.jnl";

  // The note of a clean close (noteCleanClose below).
  static constexpr const char16_t* kCleanNoteName = u"Nard.ok";

  // Opens the four files in folder, as the customers and goods tables take
  // theirs (the document gives the program folder), repairs them (see
  // NardOpen.cpp), constructs the remarks store and clears the working
  // order. An open error is reported in a message box and passes on as
  // MFileException; the report of files held by another opener ends with
  // the line kAlreadyRunningText.
  // noteCleanClose: a close with no failure behind it and no exception in
  // flight flushes all four files and then leaves the note kCleanNoteName
  // of their lengths, change times and file numbers; an opening that finds
  // the note trusts files that still match it without the repair's pass
  // over every record. A note that does not match is removed, flushed, at
  // once; one that matches stays until just before the first change of any
  // of the four files, which removes it, flushed, first: a run that changes
  // nothing (a start, a look at the orders) costs no flush.
  explicit NardTable(const std::u16string& folder, bool noteCleanClose = false);
  ~NardTable();
  NardTable(const NardTable&) = delete;
  NardTable& operator=(const NardTable&) = delete;

  // Working header all zero, remark empty, working line empty, current
  // order index 0.
  void ClearWorking();
  // For 1 <= i <= record count: header i becomes the working header, its
  // remark is loaded, the working line emptied. A record that holds no
  // order (or an i outside that range) gives ClearWorking.
  void SelectOrder(int32_t i);
  // Set one field of the working header, then StoreHeader. On a sent
  // order the same value changes nothing, another raises SentOrderRefusal.
  void SetCustomer(int32_t customer);
  void SetDelivery(int32_t delivery);
  void SetPaymentTerm(int32_t term);
  // Stores the working header; a new order first takes the lowest free
  // header record or a new one at the end. The first line gives created
  // (and the key) the current time; losing the last line frees the record
  // and its remark. Returns the current order index.
  int32_t StoreHeader();

  // Line n of the current order becomes the working line; n = 0 or a line
  // that does not exist empties it.
  void LoadLine(int32_t n);
  // Empties the working line, so that the next StoreLine appends.
  void ClearLine() { ZeroLine(); }
  // The working line's fields, as the document fills them before StoreLine.
  void SetLineCode(const char* code);  // at most 14 bytes are kept
  void SetLineQty(double qty) { line_.qty = qty; }
  void SetLinePrice(double price) { line_.price = price; }
  const ItemRec& WorkingLine() const { return line_; }
  int32_t WorkingLineRecNo() const { return lineRecNo_; }
  // Stores the working line: lineNo 0 appends it (lineCount + 1), else the
  // loaded line is replaced under its number, record and key. The total
  // changes by the new amount minus the loaded one. Returns the line number.
  // A sent order raises SentOrderRefusal and keeps its lines.
  int32_t StoreLine();
  // Deletes the working line (nothing when its lineNo is 0): the total drops
  // by the loaded amount, the lines after it move down by one, the freed
  // record gets key 0. Empties the working line. A sent order raises
  // SentOrderRefusal and keeps the line.
  void DeleteLine();
  // Frees every line of order r (code, quantity and price stay).
  void FreeLines(int32_t r);
  // Frees order r, its remark and its lines. The working order is not touched.
  void DeleteOrder(int32_t r);
  // Sets the working order's remark (a new order first takes its header
  // record) and stores it. On a sent order the same text changes nothing,
  // another raises SentOrderRefusal.
  void SetRemark(const std::u16string& text);
  const std::u16string& RemarkText() const { return rem_.Text(); }
  // The stored remark of order r (for sending any order, current or not).
  std::u16string RemarkOf(int32_t r) const { return rem_.RemarkOf(r); }

  // Lists the stored orders of the chosen kinds (sent: sentAt != 0) in
  // ascending key order; returns their number.
  int ListOrders(bool includeSent, bool includeUnsent);
  int ListedCount() const { return static_cast<int>(orders_.size()); }
  // The record number at row k; row 1 is the newest order. 0 outside 1..count.
  int32_t OrderAtRow(int k) const;
  // The header copy at row k (REQUIRES: 1 <= k <= ListedCount()).
  const NardRec& OrderHeaderAtRow(int k) const;
  // The texts of row k, computed from the listed copy (no file is read);
  // empty texts and zero fields outside 1..ListedCount().
  OrderRowTexts RowTextsAt(int k) const;
  // The texts of line n of the current order, as stored; the working line
  // stays as it is. File errors pass on.
  LineRowTexts LineTextsAt(int32_t n) const;

  // For 1 <= i <= record count: reads header i into the caller's buffer and
  // returns false when it holds no order (created 0), true otherwise. For
  // any other i reads nothing and returns false.
  bool ReadOrderHeader(int32_t i, unsigned char* buffer) const;
  bool ReadOrderHeader(int32_t i, NardRec* rec) const;
  // Writes header record i as given and flushes it; the index is not touched.
  void WriteOrderHeader(int32_t i, const unsigned char* buffer);
  void WriteOrderHeader(int32_t i, const NardRec& rec);
  // Line n of order r into the caller's buffer; false (buffer untouched)
  // when there is no such line.
  bool ReadLine(int32_t r, int32_t n, unsigned char* buffer) const;
  bool ReadLine(int32_t r, int32_t n, ItemRec* rec) const;

  // Deletes every stored order older than its period (sent: number and
  // sentAt not 0, period sent; else unsent; an order exactly as old as its
  // period stays), with its lines and remark; then cuts trailing free records off both
  // data files (dropping the remarks filed under cut-off header records)
  // and rebuilds both indexes. The working order is not changed, and its
  // record is spared by the cut unless the purge deleted the order. Returns
  // true when the purge deleted the working order. When there is nothing to
  // delete or cut and no change since the last rebuild, the files already
  // are what the rebuilds would make: only the orders old enough to be
  // looked at and the last record of each data file are read.
  bool PurgeOld(int64_t unsentPeriod, int64_t sentPeriod);

  // The working header and its fields.
  const NardRec& WorkingHeader() const { return header_; }
  int32_t GetCustomer() const { return header_.customer; }
  int32_t GetDelivery() const { return header_.delivery; }
  int32_t GetPaymentTerm() const { return header_.term; }
  int32_t GetLineCount() const { return header_.lineCount; }
  double GetOrderTotal() const { return header_.total; }
  int64_t GetSentAt() const { return header_.sentAt; }
  int32_t GetCurrentOrderIndex() const { return current_; }

  // What the repair at the last open (or after the last failed write) found
  // to mend: data records rewritten, indexes rebuilt.
  struct RepairReport {
    int linesFreed = 0;
    int linesRenumbered = 0;
    int headersFixed = 0;
    int headersFreed = 0;
    bool nardIndexRebuilt = false;
    bool itemsIndexRebuilt = false;
    // Damage beyond what an interruption leaves (records missing from a
    // file cut short, wiped or impossible records, NardOpen.cpp): the
    // orders dropped, those that lost lines, those otherwise changed, and
    // the copies of the damaged files kept in the folder before the repair.
    int ordersDropped = 0;
    int ordersShortened = 0;
    int ordersChanged = 0;  // lines renumbered or header mended, none lost
    std::vector<std::u16string> damagedCopies;
  };
  const RepairReport& LastRepair() const { return repair_; }

private:
  struct Working {
    NardRec header;
    int32_t current;
    ItemRec line;
    int32_t lineRecNo;
    double loadedAmount;
    std::u16string remark;
  };

  void OpenFiles();
  // True when the clean-close note matched the four open files (the
  // indexes then count as their last rebuild left them when the note says
  // so); it then stays on the disk until DropNote. A note that did not
  // match is removed, flushed.
  bool TakeCleanNote();
  // Removes the clean-close note that TakeCleanNote trusted, flushed
  // (before the first change of the four files).
  void DropNote();
  // Closes the four files, flushed, and writes the clean-close note.
  void CloseWithNote();
  // Opens an index file; true when it had to be made anew.
  bool OpenIndex(Int64Index& index, const char16_t* name);
  void CloseFiles();
  // Repairs the data files and the indexes (see NardOpen.cpp).
  void Repair();
  // Copies "Nard.dat", "Items.dat" and "Rem.dat" as "Nard-ostecen.dat",
  // "Items-ostecen.dat" and "Rem-ostecen.dat" (or "-2.dat", ... when those
  // exist) beside them, flushed to the disk.
  void KeepDamagedFiles();
  // Rebuilds index from entries when it disagrees with them or is damaged.
  bool CheckOrRebuild(Int64Index& index, std::vector<std::pair<int64_t, int32_t>> entries);
  // Runs op; on a storage error restores the working copy, repairs the
  // files and reloads the current order from them, then passes the error on.
  template <class Op>
  auto Guarded(Op op) -> decltype(op());
  Working SaveWorking() const;
  void RestoreWorking(const Working& w);
  void ReloadWorking();
  // A working order whose record was deleted behind its back (freed as a
  // whole, or cut off the end of "Nard.dat") becomes a new empty order,
  // keeping the code, quantity and price being entered.
  void RestartIfGone();
  // Raises SentOrderRefusal when the working order was sent.
  void RefuseIfSent() const;
  // The stored orders older than their period (PurgeOld), as of now.
  std::set<int32_t> OldOrders(int64_t now, int64_t unsentPeriod, int64_t sentPeriod);
  // Whether the last record of "Nard.dat" (unless it is the working
  // order's) or of "Items.dat" is free: the clean-up would cut it off.
  bool FreeAtTheEnd();
  // StoreHeader without guard and without flushing.
  int32_t StoreHeaderRaw();
  // Takes a header record for a new order (the lowest free one, else a new
  // one at the end: *fresh) and drops any remark filed under it.
  int32_t TakeHeaderRecord(bool* fresh);
  // The record numbers of the lines of order r from line f upwards, in
  // line order.
  std::vector<int32_t> CollectLines(int32_t r, int32_t f);
  void FreeLinesRaw(int32_t r);
  void Flush();
  // Working line all zero, its record number and loaded amount 0.
  void ZeroLine();
  void ReadHeader(int32_t r, NardRec* rec);
  void WriteHeader(int32_t r, const NardRec& rec);
  void ReadItem(int32_t x, ItemRec* rec);
  void WriteItem(int32_t x, const ItemRec& rec);

  std::u16string folder_;
  // Reading a header, a line or a key changes only the files' caches and
  // positions, so the const reads and line texts go through them.
  mutable MFile nard_;
  Int64Index nardIdx_;
  mutable MFile items_;
  mutable Int64Index itemsIdx_;
  RemTable rem_;

  NardRec header_;
  int32_t current_ = 0;
  ItemRec line_;
  int32_t lineRecNo_ = 0;
  double loadedAmount_ = 0;
  bool needsRepair_ = false;
  bool noteCleanClose_ = false;
  bool noteOnDisk_ = false;        // the trusted note is still on the disk
  unsigned char noteRebuilt_ = 0;  // its last byte
  bool failed_ = false;  // an operation failed since the opening: no clean close
  std::vector<std::u16string> keptCopies_;  // by KeepDamagedFiles, for the next Repair
  RepairReport repair_;

  std::vector<std::pair<int32_t, NardRec>> orders_;
};

}  // namespace trelan
