// The orders store's failure guard (Guarded), for the files whose
// operations change the store: a failed operation leaves the working copy
// as it was before it and the files repaired.
#pragma once

#include "data/NardTable.h"
#include "platform/Exception.h"

namespace trelan {

template <class Op>
auto NardTable::Guarded(Op op) -> decltype(op()) {
  if (needsRepair_) {
    Repair();
    needsRepair_ = false;
    ReloadWorking();
  }
  RestartIfGone();
  Working saved = SaveWorking();
  try {
    return op();
  } catch (const CException&) {
    failed_ = true;
    RestoreWorking(saved);
    try {
      Repair();
      ReloadWorking();
    } catch (const CException&) {
      needsRepair_ = true;
    }
    throw;
  }
}

}  // namespace trelan
