// The orders list and the display texts of its rows and of an order's lines.
#include "data/NardTable.h"

#include <algorithm>
#include <vector>

#include "storage/BufferingScope.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace trelan {

// Walks the creation-time index from key 0 upwards, so orders_ ends up oldest first. With both
// flags false the list is left empty.
int NardTable::ListOrders(bool includeSent, bool includeUnsent) {
  orders_.clear();
  if (!includeSent && !includeUnsent) return 0;
  int32_t count = nard_.GetCount();
  std::vector<int32_t> listed;
  nardIdx_.StartCursor(0);
  int64_t key = 0;
  int32_t r;
  while ((r = nardIdx_.Next(&key)) != 0) {
    // Key 0 marks a free record, and a record number past the end of the file has no header to
    // read.
    if (key == 0 || r < 1 || r > count) continue;
    listed.push_back(r);
  }
  if (listed.empty()) return 0;
  // The headers are read in record order through the block cache, one read
  // per block rather than one per order; the index gives the list's order.
  std::vector<int32_t> byRecord(listed);
  std::sort(byRecord.begin(), byRecord.end());
  // Indexed by record number with slot 0 unused: records 3 and 7 need 8 slots.
  std::vector<NardRec> heads(static_cast<size_t>(byRecord.back()) + 1);
  {
    BufferingScope buffering(nard_);
    for (int32_t x : byRecord) ReadHeader(x, &heads[x]);
    buffering.End();
  }
  for (int32_t x : listed) {
    const NardRec& h = heads[x];
    bool sent = h.sentAt != 0;
    if (sent ? includeSent : includeUnsent) orders_.emplace_back(x, h);
  }
  return static_cast<int>(orders_.size());
}

// Rows run against orders_, newest first: of 5 orders, row 1 is orders_[4] and row 5 is
// orders_[0]. Returns 0 for a row outside the list.
int32_t NardTable::OrderAtRow(int k) const {
  int n = static_cast<int>(orders_.size());
  if (k < 1 || k > n) return 0;
  return orders_[n - k].first;
}

// REQUIRES: k is a row of the list, from 1 to its length. The reference holds only until
// ListOrders next refills orders_.
const NardRec& NardTable::OrderHeaderAtRow(int k) const {
  int n = static_cast<int>(orders_.size());
  return orders_[n - k].second;
}

// Formats the header kept by ListOrders without reading the file; a row outside the list gives the
// default texts.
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

// Reads line n of the working order from the file into a local record, so the line being edited in
// line_ stays untouched. When the index has no such line, only the line number is filled in.
LineRowTexts NardTable::LineTextsAt(int32_t n) const {
  LineRowTexts t;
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

}  // namespace trelan
