// Opening the orders store, and its crash repair.
//
// Every change is written through at once, and its data records are
// flushed to the disk before the operation returns, so that a power cut
// loses no operation that has returned; only an order's line count and
// total, which this repair counts again from the lines, may wait for a
// later flush (StoreLine). The index files are not flushed by
// the operations: whatever of them a power cut loses, the comparison below
// makes good at the next open. The data files are opened so that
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
// What one interrupted operation can leave is bounded, and anything beyond
// that is damage (a file cut short, records wiped to zeros by a power cut
// or a flash card, values no store writes):
//   - a data file shorter than its header says by more than one record;
//   - a line record of all zero bytes (every stored line has a code; a
//     freed one keeps its code, quantity and price), one with only one of
//     lineNo and orderRecNo zero, or with either negative;
//   - a line of an order record beyond the end of "Nard.dat" (a header
//     reaches the disk before its first line, and the clean-up frees the
//     lines before it cuts the file), or of a free header that is not one
//     being deleted (a deleted order's header keeps its line count
//     negated until its lines are freed; an order's last line is freed
//     before its header);
//   - an order whose created or sentAt is negative, whose lineCount is not
//     positive, or whose number lies outside 0..kMaxOrderNumber;
//   - an order whose line numbers are not 1..n with lineCount at most n
//     (a header's line count may lag its lines: StoreLine leaves it
//     unflushed), beyond what one line being stored or deleted leaves
//     (line numbers within 1..n+1, lineCount at most n+1);
//   - more than one such trace of an operation in flight (an order
//     stored or deleted in part, orders being deleted).
// Then the damaged "Nard.dat", "Items.dat" and "Rem.dat" are first kept as
// "Nard-ostecen.dat", ... before anything is written, and the operator is
// told once how many orders were dropped, shortened or changed.
// The writes of each operation are ordered so that every prefix is turned
// by this repair into the state before or after the operation, also when a
// power cut keeps any part of the unflushed writes: a header goes to the
// disk before its new line, a deleted line is freed (and flushed) before
// the lines after it move down, an order is freed (and flushed) before its
// lines and its remark, and data records are written before index changes.
// The repair flushes what it mends before the open returns. A failed
// write (a full disk) ends the operation with the storage layer's
// exception; the store then repairs itself in the same way and reloads the
// current order from the files.
#include "data/NardTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "data/TableUpdates.h"
#include "storage/BufferingScope.h"
#include "index/IndexCheck.h"
#include "platform/CFile.h"
#include "platform/Journal.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "storage/MFileException.h"

namespace trelan {

namespace {

constexpr uint16_t kDataFlags = MFile::FlagHeader | MFile::FlagRecoverCount;
constexpr int64_t kLowestKey = std::numeric_limits<int64_t>::min();
// The code a wiped line record gets when the repair frees it.
constexpr const char* kWipedLineCode = "?";

// Whether a stored total still agrees with the sum of its lines; the
// tolerance covers the rounding of totals kept by adding and subtracting.
bool TotalAgrees(double total, double sum, double magnitude) {
  if (std::isnan(total) || std::isnan(sum)) return std::isnan(total) && std::isnan(sum);
  double scale = std::max({1.0, magnitude, std::fabs(total)});
  return std::fabs(total - sum) <= 1e-9 * scale;
}

// Whether a record image is all zero bytes.
template <class Rec>
bool AllZero(const Rec& rec) {
  unsigned char b[Rec::kSize];
  rec.Encode(b);
  return std::all_of(b, b + Rec::kSize, [](unsigned char c) { return c == 0; });
}

// The signs of damage in the records as read (see the top of the file):
// the number of them.
int DamageSigns(const std::vector<NardRec>& heads, const std::vector<ItemRec>& lines) {
  const int32_t headerCount = static_cast<int32_t>(heads.size()) - 1;
  const int32_t lineCount = static_cast<int32_t>(lines.size()) - 1;
  int signs = 0;
  int inFlight = 0;
  bool deleting = false;
  std::vector<std::vector<int32_t>> numbers(static_cast<size_t>(headerCount) + 1);
  for (int32_t x = 1; x <= lineCount; ++x) {
    const ItemRec& l = lines[x];
    if (l.IsFree()) {
      if (AllZero(l)) ++signs;
      continue;
    }
    if (l.lineNo <= 0 || l.orderRecNo <= 0 || l.orderRecNo > headerCount) {
      ++signs;
      continue;
    }
    const NardRec& h = heads[l.orderRecNo];
    if (h.created != 0) {
      numbers[l.orderRecNo].push_back(l.lineNo);
    } else if (h.lineCount < 0) {
      deleting = true;
    } else {
      ++signs;
    }
  }
  for (int32_t r = 1; r <= headerCount; ++r) {
    const NardRec& h = heads[r];
    if (h.created == 0) continue;
    if (h.created < 0 || h.sentAt < 0 || h.lineCount <= 0 || h.number < 0 || h.number > kMaxOrderNumber) {
      ++signs;
      continue;
    }
    std::vector<int32_t>& ns = numbers[r];
    std::sort(ns.begin(), ns.end());
    const int64_t n = static_cast<int64_t>(ns.size());
    bool regular = h.lineCount <= n;
    for (int64_t i = 0; i < n && regular; ++i) regular = ns[i] == i + 1;
    if (regular) continue;
    bool oneLine = h.lineCount <= n + 1;
    for (int64_t i = 0; i < n && oneLine; ++i) oneLine = ns[i] <= n + 1;
    if (oneLine) ++inFlight;
    else ++signs;
  }
  if (deleting) ++inFlight;
  if (inFlight > 1) ++signs;
  return signs;
}

// Byte-for-byte equality (a NaN total equals itself here).
bool SameImage(const NardRec& a, const NardRec& b) {
  unsigned char x[NardRec::kSize], y[NardRec::kSize];
  a.Encode(x);
  b.Encode(y);
  return std::memcmp(x, y, sizeof x) == 0;
}

}  // namespace

NardTable::NardTable(const std::u16string& folder, bool noteCleanClose)
    : folder_(folder.empty() ? MFile::ProgramFolder() : folder), rem_(folder_), noteCleanClose_(noteCleanClose) {
  try {
    OpenFiles();
    if (!TakeCleanNote()) Repair();
  } catch (const MFileException& e) {
    // The store is held by another opener: the program runs already on
    // this folder.
    if (e.cause == CFileException::sharingViolation)
      ShowMessage(e.ErrorMessage() + u"\n" + kAlreadyRunningText, MsgButtons::Ok, MsgIcon::Exclamation);
    else
      e.ReportError();
    throw;
  } catch (const CException& e) {
    e.ReportError();
    throw;
  }
  ClearWorking();
}

NardTable::~NardTable() {
  if (!noteCleanClose_ || failed_ || needsRepair_ || std::uncaught_exceptions() > 0) return;
  try {
    CloseWithNote();
  } catch (...) {
    // No note: the next opening repairs.
  }
}

namespace {

// The clean-close note: kNoteMagic, then for "Nard.dat", "Nard.idx",
// "Items.dat" and "Items.idx" each its length, change time (ns) and file
// number (8 bytes each, little-endian), then one byte: bit 0 "Nard.idx",
// bit 1 "Items.idx" as their last rebuild left them.
constexpr char kNoteMagic[8] = {'T', 'r', 'e', 'l', 'a', 'n', 'O', 'K'};
constexpr size_t kNoteFiles = 4;
constexpr size_t kNoteSize = sizeof kNoteMagic + kNoteFiles * 24 + 1;

void EncodeFixed64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The note's bytes for the files as they are now (all but the last byte).
std::vector<unsigned char> NoteOf(const std::u16string& folder) {
  std::vector<unsigned char> note(kNoteSize);
  std::memcpy(note.data(), kNoteMagic, sizeof kNoteMagic);
  unsigned char* p = note.data() + sizeof kNoteMagic;
  for (const char16_t* name : {NardTable::kNardName, NardTable::kNardIndexName, NardTable::kItemsName,
                               NardTable::kItemsIndexName}) {
    const CFile::Stamp s = CFile::StampOf(MFile::JoinPath(folder, name));
    EncodeFixed64(p, static_cast<uint64_t>(s.length));
    EncodeFixed64(p + 8, static_cast<uint64_t>(s.changedNs));
    EncodeFixed64(p + 16, s.fileNo);
    p += 24;
  }
  return note;
}

}  // namespace

bool NardTable::TakeCleanNote() {
  if (!noteCleanClose_) return false;
  const std::u16string path = MFile::JoinPath(folder_, kCleanNoteName);
  if (!CFile::Exists(path)) return false;
  std::vector<unsigned char> got(kNoteSize + 1);
  uint32_t n = 0;
  {
    CFile f;
    if (f.Open(path, CFile::modeRead)) n = f.Read(got.data(), static_cast<uint32_t>(got.size()));
    f.Abort();
  }
  const std::vector<unsigned char> want = NoteOf(folder_);
  if (n != kNoteSize || !keptCopies_.empty() || std::memcmp(got.data(), want.data(), kNoteSize - 1) != 0) {
    // Gone, on the disk too, before the repair writes anything.
    CFile::Remove(path);
    CFile::FlushFolder(folder_);
    return false;
  }
  repair_ = RepairReport{};
  if (got[kNoteSize - 1] & 1) nardIdx_.MarkAsRebuilt();
  if (got[kNoteSize - 1] & 2) itemsIdx_.MarkAsRebuilt();
  // The note stays while the files are as it says; the first change of
  // any of them removes it first, so that a power cut from then on leaves
  // no note behind.
  noteOnDisk_ = true;
  noteRebuilt_ = got[kNoteSize - 1];
  for (MFile* f : std::initializer_list<MFile*>{&nard_, &items_, &nardIdx_, &itemsIdx_})
    f->SetBeforeChange([this] { DropNote(); });
  return true;
}

void NardTable::DropNote() {
  if (!noteOnDisk_) return;
  CFile::Remove(MFile::JoinPath(folder_, kCleanNoteName));
  CFile::FlushFolder(folder_);
  noteOnDisk_ = false;
}

void NardTable::CloseWithNote() {
  const unsigned char rebuilt = (nardIdx_.IsAsRebuilt() ? 1 : 0) | (itemsIdx_.IsAsRebuilt() ? 2 : 0);
  // Closing writes each file's header and flushes it.
  itemsIdx_.CloseFile(false);
  items_.CloseFile(false);
  nardIdx_.CloseFile(false);
  nard_.CloseFile(false);
  std::vector<unsigned char> note = NoteOf(folder_);
  note[kNoteSize - 1] = rebuilt;
  // Nothing changed since the opening trusted the note: it says this already.
  if (noteOnDisk_ && rebuilt == noteRebuilt_) return;
  // The note itself is not flushed: lost, it costs the next opening its
  // repair pass and nothing else.
  CFile f;
  CFileException error;
  if (!f.Open(MFile::JoinPath(folder_, kCleanNoteName), CFile::modeCreate | CFile::modeWrite, &error)) return;
  f.Write(note.data(), static_cast<uint32_t>(note.size()));
  f.Close();
}

void NardTable::OpenFiles() {
  // A file this open creates, or makes anew, must keep its name as long as
  // the records stored in it: its folder is flushed. The header of a new
  // data file reaches the disk with Repair's flush, before any record.
  bool named = false;
  for (const char16_t* name : {kNardName, kNardIndexName, kItemsName, kItemsIndexName})
    named = named || !CFile::Exists(MFile::JoinPath(folder_, name));
  nard_.OpenIn(folder_, kNardName, NardRec::kSize, kDataFlags, 0);
  items_.OpenIn(folder_, kItemsName, ItemRec::kSize, kDataFlags, 0);
  // A file that holds fewer records than its header says has lost them. An
  // interruption can leave one record missing (the header of an appended
  // record reached the disk, the record did not); more are missing only
  // from a damaged file. It is kept as it is, before anything is written
  // (Repair drops the copies when it loses nothing).
  auto lost = [](MFile& f) { return static_cast<int64_t>(f.StatedCount()) - f.GetCount() > 1; };
  if (lost(nard_) || lost(items_)) KeepDamagedFiles();
  named = OpenIndex(nardIdx_, kNardIndexName) || named;
  named = OpenIndex(itemsIdx_, kItemsIndexName) || named;
  if (named) CFile::FlushFolder(folder_);
}

bool NardTable::OpenIndex(Int64Index& index, const char16_t* name) {
  try {
    index.OpenIn(folder_, name, Int64Index::kNodeSize, MFile::FlagHeader, 0);
    index.InitIndex();
    return false;
  } catch (const MFileException& e) {
    if (!IsIndexDamage(e.cause)) throw;
  }
  // Unreadable as an index: start it afresh; Repair fills it from the data
  // file and flushes it.
  index.CloseFile(false);
  MFile::RemoveIn(folder_, name);
  index.OpenIn(folder_, name, Int64Index::kNodeSize, MFile::FlagHeader, 0);
  index.InitIndex();
  return true;
}

void NardTable::Repair() {
  repair_ = RepairReport{};
  repair_.damagedCopies = std::move(keptCopies_);
  keptCopies_.clear();
  int32_t headerCount = nard_.GetCount();
  int32_t lineCount = items_.GetCount();
  std::vector<NardRec> heads(static_cast<size_t>(headerCount) + 1);
  std::vector<ItemRec> lines(static_cast<size_t>(lineCount) + 1);
  {
    BufferingScope headerBuffering(nard_);
    for (int32_t r = 1; r <= headerCount; ++r) ReadHeader(r, &heads[r]);
    headerBuffering.End();
    BufferingScope lineBuffering(items_);
    for (int32_t x = 1; x <= lineCount; ++x) ReadItem(x, &lines[x]);
    lineBuffering.End();
  }
  // The records to write, in the order they are written: the repair is
  // planned whole first, so that damaged files can be kept before it.
  std::vector<std::pair<bool, int32_t>> writes;  // (header?, record number)

  // A clean-up cut short while it freed its orders: its journal names them
  // all, each with its creation time (a record that a new order has taken
  // since is left alone), and the rest of them are freed now; their lines
  // go below, as the lines of any free record do.
  const std::u16string journalPath = MFile::JoinPath(folder_, kPurgeJournalName);
  CFile journal;
  std::string payload;
  const JournalState purge = ReadJournal(journal, journalPath, &payload);
  if (purge == JournalState::Whole) {
    size_t at = 0;
    uint32_t r = 0, low = 0, high = 0;
    while (GetJournal32(payload, &at, &r) && GetJournal32(payload, &at, &low) && GetJournal32(payload, &at, &high)) {
      const int64_t created = static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
      const int32_t n = static_cast<int32_t>(r);
      if (n < 1 || n > headerCount || created == 0 || heads[n].created != created) continue;
      heads[n].created = 0;
      heads[n].lineCount = DeletedLineCount(heads[n].lineCount);
      writes.emplace_back(true, n);
    }
  }

  // Lines that name no stored order are freed. Lines of an order record
  // beyond the end of "Nard.dat" are what a cut-off file leaves.
  const int signs = DamageSigns(heads, lines);
  if (signs > 0 && repair_.damagedCopies.empty()) {
    KeepDamagedFiles();
    repair_.damagedCopies = std::move(keptCopies_);
    keptCopies_.clear();
  }
  std::vector<std::vector<int32_t>> byOrder(static_cast<size_t>(headerCount) + 1);
  std::set<int32_t> cutOff;
  std::set<int32_t> changed, shortened;
  for (int32_t x = 1; x <= lineCount; ++x) {
    ItemRec& l = lines[x];
    if (l.IsFree()) {
      // A wiped record becomes a free one as the store writes them, so
      // that the next open does not take it for new damage.
      if (AllZero(l)) {
        PutField(l.code, sizeof l.code, kWipedLineCode);
        writes.emplace_back(false, x);
      }
      continue;
    }
    bool belongs = l.lineNo >= 1 && l.orderRecNo >= 1 && l.orderRecNo <= headerCount &&
                   heads[l.orderRecNo].created != 0;
    if (belongs) {
      byOrder[l.orderRecNo].push_back(x);
      continue;
    }
    // Lines of a header beyond the file, or of a free one that was no
    // order being deleted, were an order's.
    if (l.orderRecNo > headerCount || (l.orderRecNo >= 1 && heads[l.orderRecNo].lineCount >= 0))
      cutOff.insert(l.orderRecNo);
    l.lineNo = 0;
    l.orderRecNo = 0;
    writes.emplace_back(false, x);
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
        writes.emplace_back(false, xs[i]);
        ++repair_.linesRenumbered;
        changed.insert(r);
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
      if (static_cast<int32_t>(xs.size()) < h.lineCount) {
        ++repair_.ordersShortened;
        shortened.insert(r);
      }
      h.lineCount = static_cast<int32_t>(xs.size());
      if (!TotalAgrees(h.total, sum, magnitude)) h.total = sum;
    }
    if (SameImage(h, heads[r])) continue;
    if (h.created == 0) {
      ++repair_.headersFreed;
    } else {
      ++repair_.headersFixed;
      changed.insert(r);
    }
    heads[r] = h;
    writes.emplace_back(true, r);
  }

  // An interruption leaves at most the change in flight to undo. Records
  // missing from a file shorter than its header says are damage: what the
  // repair then drops is kept in copies of the files (made at open, before
  // anything was written), and said once. (Lines of an order beyond the end
  // of "Nard.dat" alone are no damage: a clean-up cut off while it freed
  // them leaves them too.)
  const bool damaged = !repair_.damagedCopies.empty();
  bool drops = false;
  if (damaged) {
    repair_.ordersDropped = repair_.headersFreed + static_cast<int>(cutOff.size());
    for (int32_t r : changed) repair_.ordersChanged += shortened.count(r) ? 0 : 1;
    drops = signs > 0 || repair_.ordersDropped + repair_.ordersShortened > 0;
  } else {
    repair_.ordersShortened = 0;
  }
  if (drops) {
    std::u16string text = u"Fajlovi narudžbina su bili oštećeni.\nIzgubljenih narudžbina: " +
                          WFormat("%d", repair_.ordersDropped);
    if (repair_.ordersShortened > 0)
      text += u"\nNarudžbina kojima nedostaju stavke: " + WFormat("%d", repair_.ordersShortened);
    if (repair_.ordersChanged > 0)
      text += u"\nIzmenjenih narudžbina: " + WFormat("%d", repair_.ordersChanged);
    text += u"\nOštećeni fajlovi su sačuvani kao ";
    for (size_t i = 0; i < repair_.damagedCopies.size(); ++i)
      text += (i == 0 ? u"" : i + 1 == repair_.damagedCopies.size() ? u" i " : u", ") + repair_.damagedCopies[i];
    text += u".";
    ShowMessage(text, MsgButtons::Ok, MsgIcon::Exclamation);
  } else {
    // Only trailing free records were cut (a clean-up in flight): nothing
    // of the copies is needed.
    for (const std::u16string& name : repair_.damagedCopies) CFile::Remove(MFile::JoinPath(folder_, name));
    if (!repair_.damagedCopies.empty()) CFile::FlushFolder(folder_);
    repair_.damagedCopies.clear();
  }
  for (const auto& [header, n] : writes) {
    if (header) WriteHeader(n, heads[n]);
    else WriteItem(n, lines[n]);
  }
  Flush();
  if (purge == JournalState::Whole || purge == JournalState::Torn) {
    try {
      CFile::Remove(journalPath);
    } catch (const CFileException&) {
    }
  }
  journal.Abort();

  std::vector<std::pair<int64_t, int32_t>> nardEntries, itemEntries;
  nardEntries.reserve(headerCount);
  for (int32_t r = 1; r <= headerCount; ++r) nardEntries.emplace_back(heads[r].created, r);
  itemEntries.reserve(lineCount);
  for (int32_t x = 1; x <= lineCount; ++x) itemEntries.emplace_back(lines[x].Key(), x);
  repair_.nardIndexRebuilt = CheckOrRebuild(nardIdx_, std::move(nardEntries));
  repair_.itemsIndexRebuilt = CheckOrRebuild(itemsIdx_, std::move(itemEntries));
}

bool NardTable::CheckOrRebuild(Int64Index& index, std::vector<std::pair<int64_t, int32_t>> entries) {
  bool agrees = false;
  try {
    // Both walks read through the block cache; it ends before a rebuild.
    BufferingScope scope(index);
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
    scope.End();
  } catch (const MFileException& e) {
    if (!IsIndexDamage(e.cause)) throw;
  }
  if (agrees) return false;
  index.Rebuild(entries);
  index.Commit();
  return true;
}

void NardTable::KeepDamagedFiles() {
  // The first free number: copies kept earlier are never overwritten.
  std::u16string suffix;
  for (int k = 1;; ++k) {
    suffix = k == 1 ? std::u16string(u".dat") : WFormat("-%d.dat", k);
    bool taken = false;
    for (const char16_t* stem : {u"Nard-ostecen", u"Items-ostecen", u"Rem-ostecen"})
      taken = taken || CFile::Exists(MFile::JoinPath(folder_, stem + suffix));
    if (!taken) break;
  }
  // The files are this store's, held open: they are copied through it.
  auto keep = [&](const char16_t* stem, const std::function<void(const std::u16string&)>& copy) {
    std::u16string name = stem + suffix;
    copy(MFile::JoinPath(folder_, name));
    keptCopies_.push_back(name);
  };
  keep(u"Nard-ostecen", [&](const std::u16string& to) { nard_.CopyTo(to); });
  keep(u"Items-ostecen", [&](const std::u16string& to) { items_.CopyTo(to); });
  if (rem_.IsOpen()) keep(u"Rem-ostecen", [&](const std::u16string& to) { rem_.CopyTo(to); });
  CFile::FlushFolder(folder_);
}

}  // namespace trelan
