// The orders store's clean-up: old orders go, the files are cut and the
// indexes rebuilt.
#include "data/NardTable.h"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "storage/BufferingScope.h"
#include "data/NardGuard.h"
#include "platform/CFile.h"
#include "platform/Clock.h"
#include "platform/Journal.h"

namespace trelan {

namespace {

// now - created without overflow (a damaged created must not wrap around).
int64_t AgeOf(int64_t now, int64_t created) {
  int64_t age;
  if (__builtin_sub_overflow(now, created, &age))
    age = created < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return age;
}

}  // namespace

bool NardTable::PurgeOld(int64_t unsentPeriod, int64_t sentPeriod) {
  return Guarded([&] {
    // The list named purged and cut-off records; the next ListOrders builds it anew.
    orders_.clear();
    const int64_t now = CurrentTime();
    const std::set<int32_t> purged = OldOrders(now, unsentPeriod, sentPeriod);
    // With nothing to delete, no free record at the end of either file and
    // both indexes as their last rebuild left them (which the data has not
    // changed since), the compaction and the rebuilds below would read both
    // files whole and write nothing: they are left out.
    if (purged.empty() && nardIdx_.IsAsRebuilt() && itemsIdx_.IsAsRebuilt() && !FreeAtTheEnd()) return false;
    bool workingDeleted = current_ != 0 && purged.count(current_) != 0;

    int32_t headerCount = nard_.GetCount();
    std::vector<NardRec> heads(static_cast<size_t>(headerCount) + 1);
    {
      BufferingScope buffering(nard_);
      for (int32_t r = 1; r <= headerCount; ++r) ReadHeader(r, &heads[r]);
      buffering.End();
    }
    // The orders go as one. Before the first is freed they are all named,
    // with their creation times, in the journal "Nard.jnl", durably; an
    // open (Repair) that finds it frees those of them that the power cut
    // left, so a cut never deletes some of the old orders and keeps the
    // others. Orders are freed before their lines and remarks.
    const std::u16string journalPath = MFile::JoinPath(folder_, kPurgeJournalName);
    CFile journal;
    if (!purged.empty()) {
      std::string payload;
      for (int32_t r : purged) {
        PutJournal32(payload, static_cast<uint32_t>(r));
        PutJournal32(payload, static_cast<uint32_t>(static_cast<uint64_t>(heads[r].created)));
        PutJournal32(payload, static_cast<uint32_t>(static_cast<uint64_t>(heads[r].created) >> 32));
      }
      try {
        WriteJournal(journal, journalPath, payload);
      } catch (const CFileException& e) {
        throw MFileException(e.cause, kPurgeJournalName);
      }
    }
    std::vector<int32_t> counts;
    for (int32_t r : purged) {
      counts.push_back(heads[r].lineCount);
      heads[r].created = 0;
      heads[r].lineCount = DeletedLineCount(heads[r].lineCount);
      WriteHeader(r, heads[r]);
    }
    // With nothing purged there is nothing to order: what an earlier change
    // left unflushed (a header's line count and total) waits, as it would
    // without the clean-up, for the repair's count if the power goes.
    if (!purged.empty()) {
      nard_.Commit();
      // The freed headers are on the disk: the journal has done its work.
      // Should its removal be lost, the next open finds those records free
      // already and changes nothing.
      try {
        CFile::Remove(journalPath);
      } catch (const CFileException&) {
      }
      journal.Abort();
    }

    int32_t lineCount = items_.GetCount();
    std::vector<ItemRec> lines(static_cast<size_t>(lineCount) + 1);
    {
      BufferingScope buffering(items_);
      for (int32_t x = 1; x <= lineCount; ++x) {
        ItemRec& l = lines[x];
        ReadItem(x, &l);
        if (l.IsFree() || purged.count(l.orderRecNo) == 0) continue;
        l.lineNo = 0;
        l.orderRecNo = 0;
        WriteItem(x, l);
      }
      buffering.End();
    }
    // The freed lines reach the disk before their free headers get their
    // line counts back below: a free header whose count is not negative,
    // with lines still naming it, is damage to the repair at open.
    if (!purged.empty()) items_.Commit();
    // The lines are free on the disk: the free records keep their orders'
    // line counts as they were.
    size_t k = 0;
    for (int32_t r : purged) {
      heads[r].lineCount = counts[k++];
      WriteHeader(r, heads[r]);
    }

    // The record of a working order that was not purged stays, with its remark.
    int32_t spare = (!workingDeleted && current_ >= 1 && current_ <= headerCount) ? current_ : 0;
    int32_t keepHeaders = headerCount;
    while (keepHeaders > 0 && heads[keepHeaders].created == 0 && keepHeaders != spare) --keepHeaders;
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
    // As after every change of the store, the indexes are not flushed: an
    // index that did not reach the disk, whole or in part, is made again
    // from its data file at the next open.
    nardIdx_.Rebuild(entries, false);
    entries.clear();
    entries.reserve(keepLines);
    for (int32_t x = 1; x <= keepLines; ++x) entries.emplace_back(lines[x].Key(), x);
    itemsIdx_.Rebuild(entries, false);
    return workingDeleted;
  });
}

std::set<int32_t> NardTable::OldOrders(int64_t now, int64_t unsentPeriod, int64_t sentPeriod) {
  // "Nard.idx" gives the orders oldest first; an order younger than the
  // shorter period is younger than both, and so is every order after it.
  const int64_t shorter = std::min(unsentPeriod, sentPeriod);
  const int32_t count = nard_.GetCount();
  std::vector<int32_t> old;
  nardIdx_.StartCursor(std::numeric_limits<int64_t>::min());
  int64_t key = 0;
  int32_t r;
  while ((r = nardIdx_.Next(&key)) != 0) {
    if (key == 0 || r < 1 || r > count) continue;  // free records
    if (AgeOf(now, key) <= shorter) break;
    old.push_back(r);
  }
  std::set<int32_t> purged;
  if (old.empty()) return purged;
  std::vector<int32_t> byRecord(old);
  std::sort(byRecord.begin(), byRecord.end());
  BufferingScope buffering(nard_);
  for (int32_t x : byRecord) {
    NardRec h;
    ReadHeader(x, &h);
    // An order numbered by a send that was interrupted may never have
    // reached the office: it is kept as an unsent one.
    const bool sent = h.number != 0 && h.sentAt != 0;
    if (AgeOf(now, h.created) > (sent ? sentPeriod : unsentPeriod)) purged.insert(x);
  }
  buffering.End();
  return purged;
}

bool NardTable::FreeAtTheEnd() {
  const int32_t headerCount = nard_.GetCount();
  if (headerCount > 0 && headerCount != current_) {
    NardRec h;
    ReadHeader(headerCount, &h);
    if (h.created == 0) return true;
  }
  const int32_t lineCount = items_.GetCount();
  if (lineCount > 0) {
    ItemRec l;
    ReadItem(lineCount, &l);
    if (l.IsFree()) return true;
  }
  return false;
}

}  // namespace trelan
