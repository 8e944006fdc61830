// The files and the data updates shared by the customers and goods tables:
// opening the data file with its index, the index rebuilt over a complete
// data file, and the merge of a change file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/RenameSet.h"
#include "storage/BufferingScope.h"
#include "storage/MFile.h"
#include "storage/ScanFile.h"

namespace trelan {

// What the updates need of a table, as a traits type T:
//   T::Rec, T::UpdRec        the record layouts (kSize, Encode/Decode; an
//                            UpdRec has recNo and rec)
//   T::Index                 the index type
//   T::KeyOf(record)         the index key of an encoded record
//   T::SameKey(a, b)         whether two encoded records have equal keys
//   T::HasKey(record, key)   whether an encoded record carries that key (as
//                            the index compares keys)
//   T::kLowestKey            a key no entry's key is below

// Rebuilds index over every record of dataFile in record order: the same
// file as Clear followed by one Insert per record. A read error leaves the
// index over the records read before it, as record-by-record insertion
// would, and passes on.
template <class T>
void RebuildIndex(ScanFile& dataFile, typename T::Index& index) {
  using Index = typename T::Index;
  // The records are read as the rebuild asks for them (more than once when
  // they do not come in key order), a block at a time in place in the
  // block cache; a read error ends them just before the record that cannot
  // be read, every time, and passes on once the index is over the records
  // before it.
  int32_t n = dataFile.GetCount();
  std::exception_ptr failure;
  const typename Index::EntrySource records = [&](const typename Index::EntryPut& put) {
    BufferingScope scope(dataFile);
    for (int32_t r = 1; r <= n;) {
      int32_t count = 0;
      const unsigned char* p = nullptr;
      try {
        p = dataFile.RecordsAt(r, n, &count);
      } catch (...) {
        failure = std::current_exception();
        n = r - 1;
        return;
      }
      for (int32_t i = 0; i < count; ++i, p += T::Rec::kSize)
        if (!put(T::KeyOf(p), r + i)) return;
      r += count;
    }
    try {
      scope.End();
    } catch (...) {
      failure = std::current_exception();
    }
  };
  index.RebuildFrom(records);
  index.Commit();
  if (failure) std::rethrow_exception(failure);
}

// Whether an error opening an index file means the file cannot be read as
// an index (damaged, cut short, or of another node size).
inline bool IsIndexDamage(int32_t cause) {
  return cause == CFileException::invalidFile || cause == CFileException::endOfFile ||
         cause == MFileException::badRecordSize;
}

// The number of entries of index, as a walk with Next counts them. The
// walk goes through the block cache: an index built over records in key
// order has its leaves in chain order in the file (a split appends its
// right half), which then takes one read per block of nodes, not per leaf.
template <class T>
int64_t CountEntries(typename T::Index& index) {
  BufferingScope scope(index);
  index.StartCursor(T::kLowestKey);
  const int64_t n = index.CountToEnd();
  scope.End();
  return n;
}

// Whether index holds any entry (reads the nodes down to its first leaf).
template <class T>
bool HasEntries(typename T::Index& index) {
  typename T::Index::Key k = T::kLowestKey;
  index.StartCursor(k);
  return index.Next(&k) != 0;
}

// RebuildIndex at open: a data file that cannot be read to its end (its
// header counts records it does not hold) leaves the index over the records
// it does hold, and the table opens all the same; the error shows when
// those records are read. Errors of the index pass on.
// Returns whether the index covers every record.
template <class T>
bool RebuildAtOpen(ScanFile& dataFile, typename T::Index& index) {
  try {
    RebuildIndex<T>(dataFile, index);
  } catch (const MFileException& e) {
    if (e.fileName != dataFile.FileName()) throw;
    return false;
  }
  return true;
}

// Opens a table's index beside its open data file. The index holds nothing
// the data file does not, so it is made again from the data file when it
// cannot be read as an index, when it is empty while the data file has
// records or the other way round (a missing or emptied index), and when
// the change file updName lies in the folder: a merge or a download's apply
// step was interrupted, and the data file may hold records the index does
// not yet show. So a damaged index never keeps the program from starting
// (and from downloading a new data set). Other errors pass on.
//
// Counting every entry against the data file's records would read the
// whole index at every start of the program and of every trelan-cli
// command; that comparison waits for the first lookup that finds nothing,
// or the next merge (FindChecked, ApplyTableUpdates): *counted says whether
// it has been made since the index was opened. *built says whether the
// index was just made over every record of the data file as it stands (a
// complete data set's rebuild then has nothing left to do).
template <class T>
void OpenIndexOrRebuild(ScanFile& dataFile, typename T::Index& index, const std::u16string& folder,
                        const char16_t* name, const char16_t* updName, bool* counted, bool* built) {
  *counted = false;
  *built = false;
  try {
    index.OpenIn(folder, name, T::Index::kNodeSize, MFile::FlagHeader, 0);
    index.InitIndex();
    if (HasEntries<T>(index) == (dataFile.GetCount() > 0) && !CFile::Exists(MFile::JoinPath(folder, updName)))
      return;
    *built = RebuildAtOpen<T>(dataFile, index);
    *counted = true;
    return;
  } catch (const MFileException& e) {
    if (!IsIndexDamage(e.cause) || e.fileName != index.FileName()) throw;
  }
  index.CloseFile(false);
  MFile::RemoveIn(folder, name);
  index.OpenIn(folder, name, T::Index::kNodeSize, MFile::FlagHeader, 0);
  index.InitIndex();
  *built = RebuildAtOpen<T>(dataFile, index);
  *counted = true;
}

// Compares the index's entry count with the data file's record count once
// after its opening (*counted); false when they differ.
template <class T>
bool CountAgrees(MFile& dataFile, typename T::Index& index, bool* counted) {
  if (*counted) return true;
  *counted = true;
  return CountEntries<T>(index) == dataFile.GetCount();
}

// Whether record r of dataFile carries key (read into buf); a record
// number beyond the file does not.
template <class T>
bool RecordHasKey(MFile& dataFile, int32_t r, const typename T::Index::Key& key, unsigned char* buf) {
  if (r < 1 || r > dataFile.GetCount()) return false;
  dataFile.ReadRecord(buf, r);
  return T::HasKey(buf, key);
}

// Looks key up and reads its record into buf (of T::Rec::kSize bytes).
// A record that does not carry the key it was found by (a damaged record
// number in a node, an index out of step with its data) shows the index is
// damaged, and so does, for the first key not found since the opening
// (*counted), an entry count other than the data file's record count (a
// rebuild cut short, a lost entry): the index is rebuilt from the data file
// and the key looked up again. Returns the record number, or 0 (buf then
// undefined) when no record carries the key.
template <class T>
int32_t FindChecked(ScanFile& dataFile, typename T::Index& index, const typename T::Index::Key& key,
                    unsigned char* buf, bool* counted) {
  int32_t r = index.Find(key);
  if (r != 0 ? RecordHasKey<T>(dataFile, r, key, buf) : CountAgrees<T>(dataFile, index, counted)) return r;
  RebuildIndex<T>(dataFile, index);
  *counted = true;
  r = index.Find(key);
  if (r == 0 || RecordHasKey<T>(dataFile, r, key, buf)) return r;
  return 0;
}

// Merges the open change file updFile into dataFile and index, then deletes
// the change file. The change file comes from outside: it is read whole
// first, and a record number beyond (records now + update records) refuses
// the whole merge with cause 14 before anything is written. A record number
// below 1 stops the merge with cause 16 where it stands. Records appended
// beyond the end leave zero records in any gap, each with its key. On an
// error the change file is kept (closed) and the error passes on.
template <class T>
void MergeChanges(MFile& dataFile, typename T::Index& index, MFile& updFile) {
  int32_t n = dataFile.GetCount();
  try {
    unsigned char buf[T::UpdRec::kSize];
    std::vector<typename T::UpdRec> updates;
    int32_t u = updFile.GetCount();
    updates.reserve(static_cast<size_t>(std::clamp<int32_t>(u, 0, 1 << 16)));
    {
      BufferingScope scope(updFile);
      for (int32_t i = 1; i <= u; ++i) {
        updFile.ReadRecord(buf, i);
        updates.emplace_back().Decode(buf);
      }
      scope.End();
    }
    const int64_t limit = static_cast<int64_t>(std::max(n, 0)) + static_cast<int64_t>(updates.size());
    for (const auto& c : updates)
      if (c.recNo > limit) throw MFileException(CFileException::endOfFile, updFile.FileName());

    unsigned char old[T::Rec::kSize];
    unsigned char zero[T::Rec::kSize] = {};
    for (const auto& c : updates) {
      const int32_t r = c.recNo;
      c.rec.Encode(buf);
      if (r <= n) {
        dataFile.ReadRecord(old, r);
        dataFile.WriteRecord(buf, r);
        if (T::SameKey(old, buf)) continue;
        index.Delete(T::KeyOf(old), r);
        index.Insert(T::KeyOf(buf), r);
      } else {
        for (int32_t g = std::max(n, 0) + 1; g < r; ++g) {
          dataFile.WriteRecord(zero, g);
          index.Insert(T::KeyOf(zero), g);
        }
        dataFile.WriteRecord(buf, r);
        index.Insert(T::KeyOf(buf), r);
        n = r;
      }
    }
  } catch (...) {
    try {
      dataFile.Commit();
      index.Commit();
      updFile.CloseFile(false);
    } catch (...) {
    }
    throw;
  }
  // The merged records and keys reach the disk before the change file goes.
  dataFile.Commit();
  index.Commit();
  updFile.CloseFile(true);
}

// Closes a table's data file and index without deleting them.
inline void CloseTableFiles(MFile& dataFile, MFile& index) {
  index.CloseFile(false);
  dataFile.CloseFile(false);
}

// (Re)opens, or creates, a table's data file and its index in folder (the
// index made again when it cannot be trusted, OpenIndexOrRebuild). A
// failure is reported in a message box and passes on as MFileException.
// A change file still in the folder is a merge that did not end (the power
// went, or the program stopped, part-way): with the index made again, the
// merge is done again from the start, so that the table holds all of it,
// not a part. A change file the merge refuses stays, for the next
// download's merge to report. *built: as OpenIndexOrRebuild, and false
// after a merge.
template <class T>
void OpenTableFiles(ScanFile& dataFile, typename T::Index& index, MFile& updFile, const std::u16string& folder,
                    const char16_t* dataName, const char16_t* indexName, const char16_t* updName,
                    bool* counted, bool* built) {
  *built = false;
  try {
    CloseTableFiles(dataFile, index);
    // An unpacking cut short between its renames is finished first, so
    // that the customers and the goods come from one archive.
    FinishRenames(folder);
    // A header that counts records the file does not hold is lowered to
    // the records it holds; a merge in flight then appends them again.
    dataFile.OpenIn(folder, dataName, T::Rec::kSize, MFile::FlagHeader | MFile::FlagTrimCount, 0);
    OpenIndexOrRebuild<T>(dataFile, index, folder, indexName, updName, counted, built);
  } catch (const MFileException& e) {
    e.ReportError();
    throw;
  }
  if (!CFile::Exists(MFile::JoinPath(folder, updName))) return;
  *built = false;
  try {
    updFile.OpenIn(folder, updName, T::UpdRec::kSize, MFile::FlagHeader, 0);
    MergeChanges<T>(dataFile, index, updFile);
  } catch (const MFileException&) {
    updFile.CloseFile(false);
    // A merge stopped part-way may have written records whose keys the
    // index does not show.
    RebuildAtOpen<T>(dataFile, index);
  }
}

// full: RebuildIndex over the data file. Otherwise opens the change file
// updName of folder (an open error is reported and passes on) and
// MergeChanges. A merge that fails part-way may have written records whose
// keys the index does not show yet: the index is rebuilt at once, or, when
// that fails too, *indexSuspect stays set and the next update rebuilds it
// before it merges. An index not yet counted against its data file
// (*counted, OpenIndexOrRebuild) is counted before a merge, which trusts it.
// A full rebuild over an index that its opening has just built over this
// very data file (*built) would write the same file again: it reads and
// writes nothing.
template <class T>
void ApplyTableUpdates(bool full, ScanFile& dataFile, typename T::Index& index, MFile& updFile,
                       const std::u16string& folder, const char16_t* updName, bool* indexSuspect,
                       bool* counted, bool* built) {
  if (full && *built && !*indexSuspect) return;
  *built = false;
  if (!full && !CountAgrees<T>(dataFile, index, counted)) *indexSuspect = true;
  if (full || *indexSuspect) {
    RebuildIndex<T>(dataFile, index);
    *indexSuspect = false;
    *counted = true;
    if (full) return;
  }
  try {
    updFile.OpenIn(folder, updName, T::UpdRec::kSize, MFile::FlagHeader, 0);
  } catch (const MFileException& e) {
    e.ReportError();
    throw;
  }
  try {
    MergeChanges<T>(dataFile, index, updFile);
  } catch (const CException&) {
    *indexSuspect = true;
    try {
      RebuildIndex<T>(dataFile, index);
      *indexSuspect = false;
    } catch (const CException&) {
    }
    throw;
  }
}

}  // namespace trelan
