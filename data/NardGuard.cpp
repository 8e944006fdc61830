// What the failure guard (NardGuard.h) keeps and restores of the working
// order, and the new start of a working order deleted behind its back.
#include "data/NardTable.h"

#include <cstring>

namespace trelan {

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
}

void NardTable::ReloadWorking() {
  if (current_ >= 1 && current_ <= nard_.GetCount()) ReadHeader(current_, &header_);
  if (line_.lineNo != 0 && lineRecNo_ != 0) {
    ItemRec keep = line_;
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

}  // namespace trelan
