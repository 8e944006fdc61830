// Editing the orders store: the working order, its header and its lines,
// deleting orders and remarks.
#include "data/NardTable.h"

#include <cstring>
#include <vector>

#include "data/NardGuard.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace trelan {

bool SentOrderRefusal::GetErrorMessage(char16_t* buf, int maxLen, unsigned* helpContext) const {
  CopyMessage(kText, buf, maxLen);
  if (helpContext) *helpContext = 0;
  return true;
}

void NardTable::RefuseIfSent() const {
  if (header_.sentAt != 0) throw SentOrderRefusal();
}

void NardTable::ZeroLine() {
  line_ = ItemRec{};
  lineRecNo_ = 0;
  loadedAmount_ = 0;
}

void NardTable::ClearWorking() {
  header_ = NardRec{};
  rem_.SetText(u"");
  ZeroLine();
  current_ = 0;
}

void NardTable::SelectOrder(int32_t i) {
  bool inRange = i >= 1 && i <= nard_.GetCount();
  if (inRange) {
    ReadHeader(i, &header_);
    rem_.LoadRemark(i);
    current_ = i;
    ZeroLine();
    }
  if (!inRange || header_.created == 0) ClearWorking();
}

void NardTable::SetCustomer(int32_t customer) {
  if (header_.sentAt != 0 && customer == header_.customer) return;
  RefuseIfSent();
  Guarded([&] {
    header_.customer = customer;
    StoreHeaderRaw();
    Flush();
  });
}

void NardTable::SetDelivery(int32_t delivery) {
  if (header_.sentAt != 0 && delivery == header_.delivery) return;
  RefuseIfSent();
  Guarded([&] {
    header_.delivery = delivery;
    StoreHeaderRaw();
    Flush();
  });
}

void NardTable::SetPaymentTerm(int32_t term) {
  if (header_.sentAt != 0 && term == header_.term) return;
  RefuseIfSent();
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
  if (fresh) {
    nardIdx_.Insert(h.created, r);
  } else if (oldKey != h.created) {
    nardIdx_.Delete(oldKey, r);
    nardIdx_.Insert(h.created, r);
  }
  header_ = h;
  current_ = r;
  // Only once the freed record is on the disk (flushed), so that a power
  // cut never leaves a stored order without its remark.
  if (freed) {
    nard_.Commit();
    rem_.DeleteRemark(r);
  }
  return r;
}

void NardTable::LoadLine(int32_t n) {
  int32_t x = (n >= 1 && current_ >= 1) ? itemsIdx_.Find(ItemRec::KeyOf(current_, n)) : 0;
  if (x < 1 || x > items_.GetCount()) {
    ZeroLine();
    return;
  }
  ReadItem(x, &line_);
  lineRecNo_ = x;
  loadedAmount_ = line_.qty * line_.price;
}

void NardTable::SetLineCode(const char* code) { PutField(line_.code, sizeof line_.code, code ? code : ""); }

int32_t NardTable::StoreLine() {
  RefuseIfSent();
  return Guarded([&] {
    if (line_.lineNo == 0) {
      header_.lineCount += 1;
      line_.lineNo = header_.lineCount;
    }
    double amount = line_.qty * line_.price;
    header_.total = header_.total - loadedAmount_ + amount;
    loadedAmount_ = amount;
    // The header goes first: its line count and total are made good from
    // the lines if the line itself does not follow.
    const int64_t createdBefore = header_.created;
    int32_t r = StoreHeaderRaw();
    // The header of an order that this line makes a stored one reaches the
    // disk before the line: no interruption leaves a line of a free header.
    if (header_.created != createdBefore) nard_.Commit();
    line_.orderRecNo = r;
    int32_t x = lineRecNo_;
    int32_t freeRec = 0;
    if (x == 0) {
      freeRec = itemsIdx_.Find(0);
      if (freeRec < 1 || freeRec > items_.GetCount()) freeRec = 0;
      x = freeRec != 0 ? freeRec : items_.GetCount() + 1;
    }
    WriteItem(x, line_);
    if (lineRecNo_ == 0) {
      if (freeRec != 0) itemsIdx_.Delete(0, freeRec);
      itemsIdx_.Insert(line_.Key(), x);
      lineRecNo_ = x;
    }
    // The line is flushed. The header was when this line made the order a
    // stored one (its creation time, its key); otherwise what changed in it
    // is its line count and total, which the repair at open counts again
    // from the lines, so they may wait for the next flush of "Nard.dat".
    items_.Commit();
      return line_.lineNo;
  });
}

void NardTable::DeleteLine() {
  if (line_.lineNo == 0) return;
  RefuseIfSent();
  Guarded([&] {
    if (current_ == 0 || lineRecNo_ == 0) {
      ZeroLine();
      return;
    }
    int32_t deleted = line_.lineNo;
    int32_t r = current_;
    line_.price = 0;
    double amount = line_.qty * line_.price;
    header_.total = header_.total - loadedAmount_ + amount;
    loadedAmount_ = amount;
    header_.lineCount -= 1;
    const std::vector<int32_t> records = CollectLines(r, deleted);
    // The order's last line is freed (and flushed) before its header: no
    // interruption leaves a line of a free header.
    const bool last = header_.lineCount == 0;
    if (!last) StoreHeaderRaw();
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
    if (last) StoreHeaderRaw();
    Flush();
    ZeroLine();
    });
}

std::vector<int32_t> NardTable::CollectLines(int32_t r, int32_t f) {
  std::vector<int32_t> lines;
  itemsIdx_.StartCursor(ItemRec::KeyOf(r, f));
  int64_t key = 0;
  int32_t x;
  int32_t limit = items_.GetCount();
  while ((x = itemsIdx_.Next(&key)) != 0) {
    if ((key >> 32) > r) break;
    if (static_cast<int32_t>(lines.size()) >= limit) break;
    lines.push_back(x);
  }
  return lines;
}

void NardTable::FreeLinesRaw(int32_t r) {
  const std::vector<int32_t> records = CollectLines(r, 0);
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

void NardTable::DeleteOrder(int32_t r) {
  Guarded([&] {
    NardRec h;
    ReadHeader(r, &h);
    const NardRec before = h;
    int64_t oldKey = h.created;
    h.created = 0;
    h.lineCount = DeletedLineCount(h.lineCount);
    WriteHeader(r, h);
    nardIdx_.Delete(oldKey, r);
    nardIdx_.Insert(0, r);
    nard_.Commit();
    rem_.DeleteRemark(r);
    FreeLinesRaw(r);
    // Once the lines are free on the disk, the free record keeps the
    // order's other fields as they were, its line count too.
    items_.Commit();
    h.lineCount = before.lineCount;
    WriteHeader(r, h);
    Flush();
  });
}

void NardTable::SetRemark(const std::u16string& text) {
  if (header_.sentAt != 0 && text == rem_.Text()) return;
  RefuseIfSent();
  Guarded([&] {
    // A new order's record need not be on the disk before its remark: a
    // remark filed under a record that holds no order is dropped by the
    // next order that takes the record, or by the clean-up that cuts it off.
    if (current_ == 0) StoreHeaderRaw();
    rem_.SetText(text);
    rem_.StoreRemark(current_);
  });
}

}  // namespace trelan
