/*
 * Keeps orders and their lines in two files of numbered records, each with an index: orders by
 * creation time, lines by order and line number, and free records under key 0, where new ones look
 * for a place. One working order lives in memory (header_, current_, the remark, and line_ with
 * lineRecNo_ and loadedAmount_); SelectOrder and LoadLine fill it, and the setters and StoreLine
 * write it through. The editing methods run inside Guarded, which on a failure puts the working
 * state back and runs Repair, the same mending the constructor does after opening. ListOrders
 * takes a snapshot into orders_, which the row methods then read, so it must be called again to
 * show later changes.
 */
#include "data/NardTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "data/TableUpdates.h"
#include "index/IndexCheck.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "storage/MFileException.h"

namespace trelan {

namespace {

constexpr uint16_t kDataFlags = MFile::FlagHeader | MFile::FlagRecoverCount;
// The index comparison starts its walk here and not at 0, so that entries with negative keys, as a
// damaged created can give, are seen too.
constexpr int64_t kLowestKey = std::numeric_limits<int64_t>::min();

// now - created without overflow (a damaged created must not wrap around).
int64_t AgeOf(int64_t now, int64_t created) {
  int64_t age;
  // The subtraction can overflow only when the signs differ. With now positive and created at the
  // lowest value the age becomes the maximum, so the order counts as very old; a negative now with
  // a large positive created gives the minimum.
  if (__builtin_sub_overflow(now, created, &age))
    age = created < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return age;
}

// Whether a stored total still agrees with the sum of its lines; the
// tolerance covers the rounding of totals kept by adding and subtracting.
bool TotalAgrees(double total, double sum, double magnitude) {
  if (std::isnan(total) || std::isnan(sum)) return std::isnan(total) && std::isnan(sum);
  // magnitude is the sum of the absolute amounts, so lines that cancel out still get a fitting
  // tolerance: amounts of 1000000 and -1000000 sum to 0 but allow a difference of 0.002. The floor
  // of 1.0 keeps the tolerance at 1e-9 or more for small orders.
  double scale = std::max({1.0, magnitude, std::fabs(total)});
  return std::fabs(total - sum) <= 1e-9 * scale;
}

// Byte-for-byte equality (a NaN total equals itself here).
bool SameImage(const NardRec& a, const NardRec& b) {
  // The arrays start out unset and are compared over their full size, so Encode has to fill every
  // byte of the image.
  unsigned char x[NardRec::kSize], y[NardRec::kSize];
  a.Encode(x);
  b.Encode(y);
  return std::memcmp(x, y, sizeof x) == 0;
}

}  // namespace

// Each field has a fixed place, whatever the layout of the struct in memory. The casts to unsigned
// keep the bits, so negative values survive the round trip.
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

// code comes back as kCodeWidth raw bytes; no terminator is added here.
void ItemRec::Decode(const unsigned char* src) {
  lineNo = static_cast<int32_t>(DecodeFixed32(src + kLineNoOffset));
  orderRecNo = static_cast<int32_t>(DecodeFixed32(src + kOrderRecNoOffset));
  std::memcpy(code, src + kCodeOffset, kCodeWidth);
  qty = DecodeDouble(src + kQtyOffset);
  price = DecodeDouble(src + kPriceOffset);
}

// An empty folder stands for the program's own. rem_ is built from folder_ and not from the
// parameter, so folder_ must be declared before rem_ in the class.
NardTable::NardTable(const std::u16string& folder)
    : folder_(folder.empty() ? MFile::ProgramFolder() : folder), rem_(folder_) {
  try {
    // Repair takes its record counts from the open files and compares both indexes, so all four
    // files must be open before it runs.
    OpenFiles();
    Repair();
  } catch (const CException& e) {
    e.ReportError();
    throw;
  }
  ClearWorking();
}

NardTable::~NardTable() = default;

void NardTable::OpenFiles() {
  // Asked before the files are opened, since afterwards both exist and a new one could not be told
  // from an old one.
  bool created = !CFile::Exists(MFile::JoinPath(folder_, kNardName)) ||
                 !CFile::Exists(MFile::JoinPath(folder_, kItemsName));
  nard_.OpenIn(folder_, kNardName, NardRec::kSize, kDataFlags, 0);
  // A new file gets its header before any record: a record written into a
  // file without one would leave it unreadable after a crash.
  nard_.Commit();
  OpenIndex(nardIdx_, kNardIndexName);
  items_.OpenIn(folder_, kItemsName, ItemRec::kSize, kDataFlags, 0);
  items_.Commit();
  OpenIndex(itemsIdx_, kItemsIndexName);
  // A new data file's name must last as long as the records stored in it.
  if (created) CFile::FlushFolder(folder_);
}

void NardTable::OpenIndex(Int64Index& index, const char16_t* name) {
  try {
    index.OpenIn(folder_, name, Int64Index::kNodeSize, MFile::FlagHeader, 0);
    index.InitIndex();
  } catch (const MFileException& e) {
    // Only damage to the index itself is answered by starting afresh, because its content can be
    // derived again. Other failures, which a new file would not cure, go on to the constructor.
    if (!IsIndexDamage(e.cause)) throw;
    // Unreadable as an index: start it afresh; Repair fills it from the data file.
    index.CloseFile(false);
    MFile::RemoveIn(folder_, name);
    index.OpenIn(folder_, name, Int64Index::kNodeSize, MFile::FlagHeader, 0);
    // The new index is empty, so CheckOrRebuild finds its entry count different from the number of
    // records and fills it.
    index.InitIndex();
  }
  index.Commit();
}

void NardTable::ReadHeader(int32_t r, NardRec* rec) {
  unsigned char buf[NardRec::kSize];
  nard_.ReadRecord(buf, r);
  rec->Decode(buf);
}

// Changes the data record alone. StoreHeaderRaw and DeleteOrder follow it with the matching index
// change, and the flush is left to the caller.
void NardTable::WriteHeader(int32_t r, const NardRec& rec) {
  unsigned char buf[NardRec::kSize];
  rec.Encode(buf);
  nard_.WriteRecord(buf, r);
}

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

void NardTable::Flush() {
  items_.Commit();
  nard_.Commit();
}

// Works on copies of all records in memory, mends these and the files together, and finally
// derives from the same copies what each index should hold. Running it on files in good order
// writes no data record.
void NardTable::Repair() {
  repair_ = RepairReport{};
  int32_t headerCount = nard_.GetCount();
  int32_t lineCount = items_.GetCount();
  // Record numbers start at 1; slot 0 is there so that a record number can be used as the
  // subscript.
  std::vector<NardRec> heads(static_cast<size_t>(headerCount) + 1);
  std::vector<ItemRec> lines(static_cast<size_t>(lineCount) + 1);
  nard_.StartBuffering();
  for (int32_t r = 1; r <= headerCount; ++r) ReadHeader(r, &heads[r]);
  nard_.EndBuffering();
  items_.StartBuffering();
  for (int32_t x = 1; x <= lineCount; ++x) ReadItem(x, &lines[x]);
  items_.EndBuffering();

  // Lines that name no stored order are freed.
  std::vector<std::vector<int32_t>> byOrder(static_cast<size_t>(headerCount) + 1);
  for (int32_t x = 1; x <= lineCount; ++x) {
    ItemRec& l = lines[x];
    if (l.IsFree()) continue;
    // The range tests come before the subscript, so a wild order number never reaches heads. A
    // line numbered 3 that names order 7 is freed when record 7 is free or does not exist.
    bool belongs = l.lineNo >= 1 && l.orderRecNo >= 1 && l.orderRecNo <= headerCount &&
                   heads[l.orderRecNo].created != 0;
    if (belongs) {
      byOrder[l.orderRecNo].push_back(x);
      continue;
    }
    l.lineNo = 0;
    l.orderRecNo = 0;
    WriteItem(x, l);
    ++repair_.linesFreed;
  }

  // Each order's lines run 1..n; its header counts and sums them.
  for (int32_t r = 1; r <= headerCount; ++r) {
    // A copy, so that the mended header can be compared with the stored one below and written only
    // when they differ.
    NardRec h = heads[r];
    if (h.created == 0) continue;
    std::vector<int32_t>& xs = byOrder[r];
    // Equal line numbers are settled by record number, which makes the result the same on every
    // run.
    std::sort(xs.begin(), xs.end(), [&](int32_t a, int32_t b) {
      return lines[a].lineNo != lines[b].lineNo ? lines[a].lineNo < lines[b].lineNo : a < b;
    });
    double sum = 0, magnitude = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      ItemRec& l = lines[xs[i]];
      int32_t want = static_cast<int32_t>(i + 1);
      // Lines numbered 1, 2, 4, 5 become 1, 2, 3, 4 with two writes; lines already in place are
      // not written.
      if (l.lineNo != want) {
        l.lineNo = want;
        WriteItem(xs[i], l);
        ++repair_.linesRenumbered;
      }
      double amount = l.qty * l.price;
      sum += amount;
      magnitude += std::fabs(amount);
    }
    // Both created and lineCount go to 0. RestartIfGone relies on that to tell an order that lost
    // its last line from one deleted as a whole.
    if (xs.empty()) {
      h.created = 0;
      h.lineCount = 0;
      h.total = 0;
    } else {
      h.lineCount = static_cast<int32_t>(xs.size());
      // A total within rounding of the sum is kept, or harmless differences in the last digits
      // would cause a write here.
      if (!TotalAgrees(h.total, sum, magnitude)) h.total = sum;
    }
    if (SameImage(h, heads[r])) continue;
    if (h.created == 0) ++repair_.headersFreed;
    else ++repair_.headersFixed;
    heads[r] = h;
    WriteHeader(r, h);
  }
  // The data goes to the disk before the indexes are brought into line with it.
  Flush();

  std::vector<std::pair<int64_t, int32_t>> nardEntries, itemEntries;
  nardEntries.reserve(headerCount);
  // Free records are entered as well, under key 0, so a sound index has exactly as many entries as
  // its file has records.
  for (int32_t r = 1; r <= headerCount; ++r) nardEntries.emplace_back(heads[r].created, r);
  itemEntries.reserve(lineCount);
  for (int32_t x = 1; x <= lineCount; ++x) itemEntries.emplace_back(lines[x].Key(), x);
  repair_.nardIndexRebuilt = CheckOrRebuild(nardIdx_, kNardIndexName, std::move(nardEntries));
  repair_.itemsIndexRebuilt = CheckOrRebuild(itemsIdx_, kItemsIndexName, std::move(itemEntries));
}

// Answers whether the index had to be rebuilt. Damage met during the check leaves agrees false and
// so leads to the rebuild as well.
bool NardTable::CheckOrRebuild(Int64Index& index, const char16_t* name,
                               std::vector<std::pair<int64_t, int32_t>> entries) {
  bool agrees = false;
  try {
    IndexCheckResult check = CheckIndex(index);
    if (check.ok && check.entries == static_cast<int64_t>(entries.size())) {
      std::vector<std::pair<int64_t, int32_t>> seen;
      seen.reserve(entries.size());
      // The walk ends after one entry more than expected, so even an index that keeps returning
      // entries cannot hold it up.
      index.StartCursor(kLowestKey);
      int64_t key = 0;
      int32_t recNo;
      while (seen.size() <= entries.size() && (recNo = index.Next(&key)) != 0) seen.emplace_back(key, recNo);
      std::vector<std::pair<int64_t, int32_t>> want = entries;
      // Several free records share key 0, and the index may return them in another order than the
      // file; sorting the pairs makes the comparison independent of that.
      std::sort(want.begin(), want.end());
      std::sort(seen.begin(), seen.end());
      agrees = seen == want;
    }
  } catch (const MFileException& e) {
    if (!IsIndexDamage(e.cause)) throw;
  }
  if (agrees) return false;
  index.Rebuild(entries);
  index.Commit();
  return true;
}

// Runs one change so that a failure leaves files and memory in step. A repair still owed from an
// earlier failure comes first, and if it fails again the change is not tried. The exception of op
// reaches the caller even when the repair after it succeeds, so the caller knows the change was
// not confirmed.
template <class Op>
auto NardTable::Guarded(Op op) -> decltype(op()) {
  if (needsRepair_) {
    Repair();
    needsRepair_ = false;
    ReloadWorking();
  }
  RestartIfGone();
  // Taken after RestartIfGone, so that the state to go back to is never that of a vanished order.
  Working saved = SaveWorking();
  try {
    return op();
  } catch (const CException&) {
    // op may have advanced the line count, total or record numbers in memory before it failed.
    // These go back first, because ReloadWorking uses the restored numbers to find what is on
    // disk.
    RestoreWorking(saved);
    try {
      Repair();
      ReloadWorking();
    } catch (const CException&) {
      // The next guarded call tries the repair again before it changes anything.
      needsRepair_ = true;
    }
    // The inner handler has ended here, so this throws the exception of op and not that of the
    // repair.
    throw;
  }
}

NardTable::Working NardTable::SaveWorking() const {
  return Working{header_, current_, line_, lineRecNo_, loadedAmount_, rem_.Text()};
}

void NardTable::RestoreWorking(const Working& w) {
  header_ = w.header;
  current_ = w.current;
  line_ = w.line;
  lineRecNo_ = w.lineRecNo;
  loadedAmount_ = w.loadedAmount;
  rem_.SetText(w.remark);
  // The row text may have been formed from lines the repair has since changed.
  lineShown_ = 0;
}

void NardTable::ReloadWorking() {
  // An order without a record yet (current_ 0) has nothing on disk to read and keeps its header
  // from memory.
  if (current_ >= 1 && current_ <= nard_.GetCount()) ReadHeader(current_, &header_);
  if (line_.lineNo != 0 && lineRecNo_ != 0) {
    ItemRec keep = line_;
    // Sets loadedAmount_ to the amount on disk, which the total contains. If 2 x 10 is stored and
    // the caller had entered a quantity of 3, a second StoreLine then takes off 20 and adds 30.
    LoadLine(line_.lineNo);
    // The caller's new values stay; what is on disk now is what was loaded.
    if (lineRecNo_ != 0) {
      std::memcpy(line_.code, keep.code, sizeof line_.code);
      line_.qty = keep.qty;
      line_.price = keep.price;
    }
  }
}

void NardTable::RestartIfGone() {
  if (current_ == 0) return;
  // The clean-up deleted the working order with its lines and remark (and
  // may have cut its record off) but could not say so, because it failed
  // afterwards: what is left in memory is no order. A record freed as a
  // whole keeps its line count; one that lost its last line has none.
  bool gone = current_ > nard_.GetCount();
  if (!gone) {
    NardRec disk;
    ReadHeader(current_, &disk);
    // Both PurgeOld and DeleteOrder clear created and leave lineCount, while StoreHeaderRaw frees
    // an emptied order with a count of 0. An order still without lines is therefore not taken for
    // a deleted one.
    gone = disk.created == 0 && disk.lineCount != 0;
  }
  if (!gone) return;
  // It starts anew as a new empty order; a line being entered stays
  // entered, as a new line.
  ItemRec entered = line_;
  ClearWorking();
  std::memcpy(line_.code, entered.code, sizeof line_.code);
  line_.qty = entered.qty;
  line_.price = entered.price;
}

// Line number 0 marks a line not yet stored, and record 0 one without a place in the file; with
// loadedAmount_ 0, StoreLine adds its whole amount to the total.
void NardTable::ZeroLine() {
  line_ = ItemRec{};
  lineRecNo_ = 0;
  loadedAmount_ = 0;
}

void NardTable::ClearWorking() {
  header_ = NardRec{};
  rem_.SetText(u"");
  ZeroLine();
  lineShown_ = 0;
  current_ = 0;
}

void NardTable::SelectOrder(int32_t i) {
  bool inRange = i >= 1 && i <= nard_.GetCount();
  if (inRange) {
    ReadHeader(i, &header_);
    rem_.LoadRemark(i);
    current_ = i;
    ZeroLine();
    lineShown_ = 0;
  }
  // A free record clears the working order too. An order whose header was stored before it had any
  // lines is such a record, so it cannot be selected again later.
  if (!inRange || header_.created == 0) ClearWorking();
}

// Written through at once. On a new order this already takes a header record, which stays free on
// disk until the first line is stored.
void NardTable::SetCustomer(int32_t customer) {
  Guarded([&] {
    header_.customer = customer;
    StoreHeaderRaw();
    Flush();
  });
}

void NardTable::SetDelivery(int32_t delivery) {
  Guarded([&] {
    header_.delivery = delivery;
    StoreHeaderRaw();
    Flush();
  });
}

void NardTable::SetPaymentTerm(int32_t term) {
  Guarded([&] {
    header_.term = term;
    StoreHeaderRaw();
    Flush();
  });
}

int32_t NardTable::StoreHeader() {
  return Guarded([&] {
    int32_t r = StoreHeaderRaw();
    Flush();
    return r;
  });
}

// Finds a record for a new order: a free one from the index if there is one, otherwise the next
// past the end. With 12 records and none free it gives 13 and sets *fresh, which tells the caller
// that no index entry exists yet.
int32_t NardTable::TakeHeaderRecord(bool* fresh) {
  int32_t r = nardIdx_.Find(0);
  *fresh = r < 1 || r > nard_.GetCount();
  if (*fresh) r = nard_.GetCount() + 1;
  // Whatever remark is still filed under the record belonged to an old order.
  // A remarks file that could not be opened holds nothing to drop, and must
  // not stop a new order from being stored.
  if (rem_.IsOpen()) rem_.DeleteRemark(r);
  return r;
}

// Writes header_ and keeps its index entry in step, without flushing. The line count decides
// whether the order is stored: its first line gives it a creation time, and losing its last one
// sets created back to 0. header_ and current_ are set only after the writes have succeeded.
int32_t NardTable::StoreHeaderRaw() {
  NardRec h = header_;
  int32_t r = current_;
  bool fresh = false;
  int64_t oldKey = 0;
  if (r > nard_.GetCount()) r = 0;  // its record was cut off: it starts anew
  if (r == 0) {
    r = TakeHeaderRecord(&fresh);
    h.created = 0;
  } else {
    // The key on disk, which is the one in the index.
    NardRec disk;
    ReadHeader(r, &disk);
    oldKey = disk.created;
  }
  bool freed = false;
  if (h.lineCount != 0 && h.created == 0) {
    h.created = CurrentTime();
  } else if (h.lineCount == 0 && h.created != 0) {
    h.created = 0;
    freed = true;
  }
  WriteHeader(r, h);
  // A fresh record needs only an insert. A reused one moves from key 0 to its creation time, and
  // one whose key is unchanged is left alone. oldKey is still 0 for a reused record, which is the
  // key it was found under.
  if (fresh) {
    nardIdx_.Insert(h.created, r);
  } else if (oldKey != h.created) {
    nardIdx_.Delete(oldKey, r);
    nardIdx_.Insert(h.created, r);
  }
  header_ = h;
  current_ = r;
  // Only once the record is free on disk, so an interruption never leaves
  // a stored order without its remark.
  if (freed) rem_.DeleteRemark(r);
  return r;
}

// Makes line n of the working order the current line. A number that names no line leaves a blank
// one, which StoreLine would add as new.
void NardTable::LoadLine(int32_t n) {
  int32_t x = (n >= 1 && current_ >= 1) ? itemsIdx_.Find(ItemRec::KeyOf(current_, n)) : 0;
  if (x < 1 || x > items_.GetCount()) {
    ZeroLine();
    return;
  }
  ReadItem(x, &line_);
  lineRecNo_ = x;
  // The share of this line in header_.total, kept so that StoreLine and DeleteLine can take it out
  // again after the values were changed.
  loadedAmount_ = line_.qty * line_.price;
}

// A null code counts as empty. Only memory changes until StoreLine.
void NardTable::SetLineCode(const char* code) { PutField(line_.code, sizeof line_.code, code ? code : ""); }

int32_t NardTable::StoreLine() {
  return Guarded([&] {
    if (line_.lineNo == 0) {
      header_.lineCount += 1;
      line_.lineNo = header_.lineCount;
    }
    double amount = line_.qty * line_.price;
    // With a total of 100 and a line changed from 20 to 30 this gives 100 - 20 + 30 = 110. Since
    // loadedAmount_ follows, storing the same line again leaves the total as it is.
    header_.total = header_.total - loadedAmount_ + amount;
    loadedAmount_ = amount;
    // The header goes first: its line count and total are made good from
    // the lines if the line itself does not follow.
    int32_t r = StoreHeaderRaw();
    // A new order has no record number before StoreHeaderRaw returns, so the line can name its
    // order only now.
    line_.orderRecNo = r;
    // An edited line keeps its own record; a new one takes a free record, or the next past the end
    // if the index offers none within the file.
    int32_t x = lineRecNo_;
    int32_t freeRec = 0;
    if (x == 0) {
      freeRec = itemsIdx_.Find(0);
      if (freeRec < 1 || freeRec > items_.GetCount()) freeRec = 0;
      x = freeRec != 0 ? freeRec : items_.GetCount() + 1;
    }
    WriteItem(x, line_);
    // Editing changes neither order nor line number, so the key stays and the index needs no
    // change. A reused record must first lose its entry under key 0; an appended one has none.
    if (lineRecNo_ == 0) {
      if (freeRec != 0) itemsIdx_.Delete(0, freeRec);
      itemsIdx_.Insert(line_.Key(), x);
      lineRecNo_ = x;
    }
    Flush();
    lineShown_ = 0;
    return line_.lineNo;
  });
}

void NardTable::DeleteLine() {
  if (line_.lineNo == 0) return;
  Guarded([&] {
    // Tested again inside the guard, because a repair or restart done by Guarded may have taken
    // the line away.
    if (current_ == 0 || lineRecNo_ == 0) {
      ZeroLine();
      return;
    }
    int32_t deleted = line_.lineNo;
    int32_t r = current_;
    // A price of 0 makes the new amount 0, so the total loses just what the line had added: 110
    // with a line of 30 becomes 80.
    line_.price = 0;
    double amount = line_.qty * line_.price;
    header_.total = header_.total - loadedAmount_ + amount;
    loadedAmount_ = amount;
    header_.lineCount -= 1;
    CollectLines(r, deleted);
    // A list of its own, complete before the first index change, so the loop does not depend on a
    // cursor in an index it is altering.
    std::vector<int32_t> records = lineList_;
    StoreHeaderRaw();
    for (size_t i = 0; i < records.size(); ++i) {
      int32_t x = records[i];
      ItemRec l;
      ReadItem(x, &l);
      int64_t oldKey = l.Key();
      if (i == 0 && l.lineNo == deleted) {
        l.lineNo = 0;
        l.orderRecNo = 0;
      } else {
        l.lineNo -= 1;
      }
      WriteItem(x, l);
      // The freed line reaches the disk before any line moves into its place.
      if (i == 0) items_.Commit();
      itemsIdx_.Delete(oldKey, x);
      itemsIdx_.Insert(l.Key(), x);
    }
    Flush();
    ZeroLine();
    lineShown_ = 0;
  });
}

// Lists the records of order r from line f on, in line order. The upper half of a key is the order
// number, so the first key with a larger one ends the walk.
void NardTable::CollectLines(int32_t r, int32_t f) {
  lineList_.clear();
  itemsIdx_.StartCursor(ItemRec::KeyOf(r, f));
  int64_t key = 0;
  int32_t x;
  int32_t limit = items_.GetCount();
  while ((x = itemsIdx_.Next(&key)) != 0) {
    if ((key >> 32) > r) break;
    // An order cannot have more lines than the file has records; the limit ends the walk should a
    // damaged index yield more.
    if (static_cast<int32_t>(lineList_.size()) >= limit) break;
    lineList_.push_back(x);
  }
}

// Neither guarded nor flushed, so that DeleteOrder can use it as part of its own change. Under key
// 0 the records are open to reuse by StoreLine.
void NardTable::FreeLinesRaw(int32_t r) {
  CollectLines(r, 0);
  std::vector<int32_t> records = lineList_;
  for (int32_t x : records) {
    ItemRec l;
    ReadItem(x, &l);
    int64_t oldKey = l.Key();
    l.lineNo = 0;
    l.orderRecNo = 0;
    WriteItem(x, l);
    itemsIdx_.Delete(oldKey, x);
    itemsIdx_.Insert(0, x);
  }
}

void NardTable::FreeLines(int32_t r) {
  Guarded([&] {
    FreeLinesRaw(r);
    Flush();
  });
}

// r must be an existing record. lineCount stays as it was, which lets RestartIfGone notice at the
// next guarded call that the working order is the one deleted.
void NardTable::DeleteOrder(int32_t r) {
  Guarded([&] {
    NardRec h;
    ReadHeader(r, &h);
    int64_t oldKey = h.created;
    h.created = 0;
    WriteHeader(r, h);
    nardIdx_.Delete(oldKey, r);
    nardIdx_.Insert(0, r);
    // After this an interruption leaves lines without an order, which Repair frees. Were the lines
    // freed first, it could leave an order that looks complete but has lost some of them.
    nard_.Commit();
    rem_.DeleteRemark(r);
    FreeLinesRaw(r);
    Flush();
  });
}

void NardTable::SetRemark(const std::u16string& text) {
  Guarded([&] {
    // Remarks are filed by record number, so an order not yet stored must get a record first.
    if (current_ == 0) {
      StoreHeaderRaw();
      Flush();
    }
    rem_.SetText(text);
    rem_.StoreRemark(current_);
  });
}

int NardTable::ListOrders(bool includeSent, bool includeUnsent) {
  orders_.clear();
  rowShown_ = 0;
  if (!includeSent && !includeUnsent) return 0;
  int32_t count = nard_.GetCount();
  // Creation times are visited in rising order, so orders_ runs from oldest to newest. Free
  // records come under key 0 and are skipped.
  nardIdx_.StartCursor(0);
  int64_t key = 0;
  int32_t r;
  while ((r = nardIdx_.Next(&key)) != 0) {
    if (key == 0 || r < 1 || r > count) continue;
    NardRec h;
    ReadHeader(r, &h);
    bool sent = h.sentAt != 0;
    if (sent ? includeSent : includeUnsent) orders_.emplace_back(r, h);
  }
  return static_cast<int>(orders_.size());
}

int32_t NardTable::OrderAtRow(int k) const {
  int n = static_cast<int>(orders_.size());
  if (k < 1 || k > n) return 0;
  // Rows count from the newest: with five orders row 1 is orders_[4] and row 5 is orders_[0].
  return orders_[n - k].first;
}

// k must lie in 1..ListedCount(), as it is used as a subscript directly. The reference holds until
// ListOrders or PurgeOld clears the list.
const NardRec& NardTable::OrderHeaderAtRow(int k) const {
  int n = static_cast<int>(orders_.size());
  return orders_[n - k].second;
}

OrderRowTexts NardTable::RowTextsAt(int k) const {
  OrderRowTexts t;
  int n = static_cast<int>(orders_.size());
  if (k < 1 || k > n) return t;
  const NardRec& h = orders_[n - k].second;
  t.row = WFormat("%4d", k);
  t.number = h.number != 0 ? WFormat("%4d", h.number) : u" ";
  t.created = FormatLocalTime(h.created);
  t.lineCount = WFormat("%4d", h.lineCount);
  t.total = WFormat("%11.2f", h.total);
  t.sent = h.sentAt != 0 ? FormatLocalTime(h.sentAt) : u" ";
  t.customer = h.customer;
  t.delivery = h.delivery;
  t.term = h.term;
  return t;
}

void NardTable::FormatOrderRow(int k) {
  // The texts of the last row are reused, so code that changes orders_ must set rowShown_ to 0.
  // Row 0 is formed anew each time.
  if (k == rowShown_ && k != 0) return;
  rowTexts_ = RowTextsAt(k);
  rowShown_ = (k >= 1 && k <= ListedCount()) ? k : 0;
}

LineRowTexts NardTable::LineTextsAt(int32_t n) const {
  LineRowTexts t;
  // Read from the file and not from line_, so values entered but not yet stored do not show. A
  // number without a line gets just its number text.
  int32_t x = (n >= 1 && current_ >= 1) ? itemsIdx_.Find(ItemRec::KeyOf(current_, n)) : 0;
  if (x >= 1 && x <= items_.GetCount()) {
    unsigned char buf[ItemRec::kSize];
    items_.ReadRecord(buf, x);
    ItemRec l;
    l.Decode(buf);
    t.code = AnsiToWide(l.code, ItemRec::kCodeWidth - 1);
    t.qty = WFormat("%10.3f", l.qty);
    t.price = WFormat("%10.2f", l.price);
  }
  t.lineNo = WFormat("%3d.", n);
  return t;
}

void NardTable::FormatLineRow(int32_t n) {
  if (n == lineShown_ && n != 0) return;
  // A line whose reading failed is not remembered.
  lineTexts_ = LineTextsAt(n);
  // A number without a line is remembered too; StoreLine resets lineShown_, so a line added there
  // appears.
  lineShown_ = n;
}

bool NardTable::ReadOrderHeader(int32_t i, unsigned char* buffer) {
  if (i < 1 || i > nard_.GetCount()) return true;
  nard_.ReadRecord(buffer, i);
  NardRec h;
  h.Decode(buffer);
  return h.created != 0;
}

bool NardTable::ReadOrderHeader(int32_t i, NardRec* rec) {
  unsigned char buf[NardRec::kSize];
  // Out of range, the buffer is not filled by the call below; encoding rec first lets it come back
  // unchanged.
  rec->Encode(buf);
  bool result = ReadOrderHeader(i, buf);
  rec->Decode(buf);
  return result;
}

// The index entry is not moved, so the buffer must carry the same created as the record on disk.
void NardTable::WriteOrderHeader(int32_t i, const unsigned char* buffer) {
  nard_.WriteRecord(buffer, i);
  nard_.Commit();
}

void NardTable::WriteOrderHeader(int32_t i, const NardRec& rec) {
  unsigned char buf[NardRec::kSize];
  rec.Encode(buf);
  WriteOrderHeader(i, buf);
}

bool NardTable::ReadLine(int32_t r, int32_t n, unsigned char* buffer) {
  // Order 0 or line 0 names no line; the key 0 would find a free record.
  if (r < 1 || n < 1) return false;
  int32_t x = itemsIdx_.Find(ItemRec::KeyOf(r, n));
  if (x < 1 || x > items_.GetCount()) return false;
  items_.ReadRecord(buffer, x);
  return true;
}

bool NardTable::ReadLine(int32_t r, int32_t n, ItemRec* rec) {
  unsigned char buf[ItemRec::kSize];
  if (!ReadLine(r, n, buf)) return false;
  rec->Decode(buf);
  return true;
}

bool NardTable::PurgeOld(int64_t unsentPeriod, int64_t sentPeriod) {
  return Guarded([&] {
    ListOrders(true, true);
    int64_t now = CurrentTime();
    std::set<int32_t> purged;
    for (const auto& [r, h] : orders_) {
      bool sent = h.number != 0;
      // An age equal to the period still keeps the order; it goes only when older.
      if (AgeOf(now, h.created) > (sent ? sentPeriod : unsentPeriod)) purged.insert(r);
    }
    bool workingDeleted = current_ != 0 && purged.count(current_) != 0;

    int32_t headerCount = nard_.GetCount();
    std::vector<NardRec> heads(static_cast<size_t>(headerCount) + 1);
    nard_.StartBuffering();
    for (int32_t r = 1; r <= headerCount; ++r) ReadHeader(r, &heads[r]);
    nard_.EndBuffering();
    // Orders are freed before their lines and remarks.
    for (int32_t r : purged) {
      // The line count is left standing, as a mark of an order deleted as a whole.
      heads[r].created = 0;
      WriteHeader(r, heads[r]);
    }
    nard_.Commit();

    int32_t lineCount = items_.GetCount();
    std::vector<ItemRec> lines(static_cast<size_t>(lineCount) + 1);
    items_.StartBuffering();
    for (int32_t x = 1; x <= lineCount; ++x) {
      ItemRec& l = lines[x];
      ReadItem(x, &l);
      if (l.IsFree() || purged.count(l.orderRecNo) == 0) continue;
      l.lineNo = 0;
      l.orderRecNo = 0;
      WriteItem(x, l);
    }
    items_.EndBuffering();
    items_.Commit();

    // The record of a working order that was not purged stays, with its remark.
    int32_t spare = (!workingDeleted && current_ >= 1 && current_ <= headerCount) ? current_ : 0;
    // Only free records at the end can be cut, since record numbers must not shift. With records 8
    // to 10 of 10 free, 7 are kept, or 9 if the working order sits in record 9; free ones further
    // down stay for reuse.
    int32_t keepHeaders = headerCount;
    while (keepHeaders > 0 && heads[keepHeaders].created == 0 && keepHeaders != spare) --keepHeaders;
    // Purged orders inside the kept part lose their remarks too, not just those cut off.
    std::set<int32_t> dropRemarks = purged;
    for (int32_t r = keepHeaders + 1; r <= headerCount; ++r) dropRemarks.insert(r);
    if (keepHeaders != headerCount) nard_.SetCount(keepHeaders);
    rem_.DeleteRemarks(dropRemarks);

    int32_t keepLines = lineCount;
    while (keepLines > 0 && lines[keepLines].IsFree()) --keepLines;
    if (keepLines != lineCount) items_.SetCount(keepLines);

    std::vector<std::pair<int64_t, int32_t>> entries;
    entries.reserve(keepHeaders);
    for (int32_t r = 1; r <= keepHeaders; ++r) entries.emplace_back(heads[r].created, r);
    // Built after the cut and from the kept records alone, so no entry names a record past the new
    // end.
    nardIdx_.Rebuild(entries);
    nardIdx_.Commit();
    entries.clear();
    entries.reserve(keepLines);
    for (int32_t x = 1; x <= keepLines; ++x) entries.emplace_back(lines[x].Key(), x);
    itemsIdx_.Rebuild(entries);
    itemsIdx_.Commit();
    // The list named purged and cut-off records; the next ListOrders builds it anew.
    orders_.clear();
    rowShown_ = 0;
    // Tells the caller that the working order was among those purged; its copy in memory is not
    // cleared here.
    return workingDeleted;
  });
}

}  // namespace trelan
