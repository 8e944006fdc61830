// Opening the orders store, and its crash repair.
//
// Every change is written through at once and flushed to the disk before
// the operation returns. The data files are opened so that
// records written after the last header write are kept (FlagRecoverCount).
// Opening the store repairs what an interruption can leave behind, from the
// data files:
//   - a line record that names no stored order is freed;
//   - the lines of each order are renumbered 1..n in their line-number
//     order (closing the gap a line deletion in flight leaves), lineCount
//     becomes n, and total becomes the sum of the line amounts when it
//     differs from it by more than rounding; an order left without lines
//     becomes a free record;
//   - each index is compared with its data file (every record with exactly
//     its key) and rebuilt from the data file when they disagree or when
//     the index file is damaged.
// The writes of each operation are ordered so that every prefix is turned
// by this repair into the state before or after the operation: a header
// goes to the disk before its new line, a deleted line is freed (and
// flushed) before the lines after it move down, an order is freed before
// its lines and its remark, and data records are written before index
// changes. A failed write (a full disk) ends the operation with the
// storage layer's exception; the store then repairs itself in the same way
// and reloads the current order from the files.
#include "data/NardTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "data/TableUpdates.h"
#include "index/IndexCheck.h"
#include "storage/MFileException.h"

namespace trelan {

namespace {

constexpr uint16_t kDataFlags = MFile::FlagHeader | MFile::FlagRecoverCount;
constexpr int64_t kLowestKey = std::numeric_limits<int64_t>::min();

// Whether a stored total still agrees with the sum of its lines; the
// tolerance covers the rounding of totals kept by adding and subtracting.
bool TotalAgrees(double total, double sum, double magnitude) {
  if (std::isnan(total) || std::isnan(sum)) return std::isnan(total) && std::isnan(sum);
  double scale = std::max({1.0, magnitude, std::fabs(total)});
  return std::fabs(total - sum) <= 1e-9 * scale;
}

// Byte-for-byte equality (a NaN total equals itself here).
bool SameImage(const NardRec& a, const NardRec& b) {
  unsigned char x[NardRec::kSize], y[NardRec::kSize];
  a.Encode(x);
  b.Encode(y);
  return std::memcmp(x, y, sizeof x) == 0;
}

}  // namespace

NardTable::NardTable(const std::u16string& folder)
    : folder_(folder.empty() ? MFile::ProgramFolder() : folder), rem_(folder_) {
  try {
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
    if (!IsIndexDamage(e.cause)) throw;
    // Unreadable as an index: start it afresh; Repair fills it from the data file.
    index.CloseFile(false);
    MFile::RemoveIn(folder_, name);
    index.OpenIn(folder_, name, Int64Index::kNodeSize, MFile::FlagHeader, 0);
    index.InitIndex();
  }
  index.Commit();
}

void NardTable::Repair() {
  repair_ = RepairReport{};
  int32_t headerCount = nard_.GetCount();
  int32_t lineCount = items_.GetCount();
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
    NardRec h = heads[r];
    if (h.created == 0) continue;
    std::vector<int32_t>& xs = byOrder[r];
    std::sort(xs.begin(), xs.end(), [&](int32_t a, int32_t b) {
      return lines[a].lineNo != lines[b].lineNo ? lines[a].lineNo < lines[b].lineNo : a < b;
    });
    double sum = 0, magnitude = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      ItemRec& l = lines[xs[i]];
      int32_t want = static_cast<int32_t>(i + 1);
      if (l.lineNo != want) {
        l.lineNo = want;
        WriteItem(xs[i], l);
        ++repair_.linesRenumbered;
      }
      double amount = l.qty * l.price;
      sum += amount;
      magnitude += std::fabs(amount);
    }
    if (xs.empty()) {
      h.created = 0;
      h.lineCount = 0;
      h.total = 0;
    } else {
      h.lineCount = static_cast<int32_t>(xs.size());
      if (!TotalAgrees(h.total, sum, magnitude)) h.total = sum;
    }
    if (SameImage(h, heads[r])) continue;
    if (h.created == 0) ++repair_.headersFreed;
    else ++repair_.headersFixed;
    heads[r] = h;
    WriteHeader(r, h);
  }
  Flush();

  std::vector<std::pair<int64_t, int32_t>> nardEntries, itemEntries;
  nardEntries.reserve(headerCount);
  for (int32_t r = 1; r <= headerCount; ++r) nardEntries.emplace_back(heads[r].created, r);
  itemEntries.reserve(lineCount);
  for (int32_t x = 1; x <= lineCount; ++x) itemEntries.emplace_back(lines[x].Key(), x);
  repair_.nardIndexRebuilt = CheckOrRebuild(nardIdx_, kNardIndexName, std::move(nardEntries));
  repair_.itemsIndexRebuilt = CheckOrRebuild(itemsIdx_, kItemsIndexName, std::move(itemEntries));
}

bool NardTable::CheckOrRebuild(Int64Index& index, const char16_t* name,
                               std::vector<std::pair<int64_t, int32_t>> entries) {
  bool agrees = false;
  try {
    IndexCheckResult check = CheckIndex(index);
    if (check.ok && check.entries == static_cast<int64_t>(entries.size())) {
      std::vector<std::pair<int64_t, int32_t>> seen;
      seen.reserve(entries.size());
      index.StartCursor(kLowestKey);
      int64_t key = 0;
      int32_t recNo;
      while (seen.size() <= entries.size() && (recNo = index.Next(&key)) != 0) seen.emplace_back(key, recNo);
      std::vector<std::pair<int64_t, int32_t>> want = entries;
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

}  // namespace trelan
