// The files and the data updates shared by the customers and goods tables:
// opening the data file with its index, the index rebuilt over a complete
// data file, and the merge of a change file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/NameSearch.h"
#include "storage/MFile.h"

namespace trelan {

// What the updates need of a table, as a traits type T:
//   T::Rec, T::UpdRec        the record layouts (kSize, Encode/Decode; an
//                            UpdRec has recNo and rec)
//   T::Index                 the index type
//   T::KeyOf(record)         the index key of an encoded record
//   T::SameKey(a, b)         whether two encoded records have equal keys

// Rebuilds index over every record of dataFile in record order: the same
// file as Clear followed by one Insert per record. A read error leaves the
// index over the records read before it, as record-by-record insertion
// would, and passes on.
template <class T>
void RebuildIndex(MFile& dataFile, typename T::Index& index) {
  using Key = typename T::Index::Key;
  unsigned char buf[T::Rec::kSize];
  std::vector<std::pair<Key, int32_t>> entries;
  int32_t n = dataFile.GetCount();
  entries.reserve(static_cast<size_t>(std::clamp<int32_t>(n, 0, 1 << 20)));
  try {
    BufferingScope scope(dataFile);
    for (int32_t r = 1; r <= n; ++r) {
      dataFile.ReadRecord(buf, r);
      entries.emplace_back(T::KeyOf(buf), r);
    }
    scope.End();
  } catch (...) {
    index.Rebuild(entries);
    index.Commit();
    throw;
  }
  index.Rebuild(entries);
  index.Commit();
}

// Whether an error opening an index file means the file cannot be read as
// an index (damaged, cut short, or of another node size).
inline bool IsIndexDamage(int32_t cause) {
  return cause == CFileException::invalidFile || cause == CFileException::endOfFile ||
         cause == MFileException::badRecordSize;
}

// Opens a table's index beside its open data file. An index file that
// cannot be read as one holds nothing the data file does not: it is made
// again from the data file, so that a damaged index never keeps the program
// from starting (and so from downloading a new data set). Other errors pass on.
template <class T>
void OpenIndexOrRebuild(MFile& dataFile, typename T::Index& index, const std::u16string& folder,
                        const char16_t* name) {
  try {
    index.OpenIn(folder, name, T::Index::kNodeSize, MFile::FlagHeader, 0);
    index.InitIndex();
    return;
  } catch (const MFileException& e) {
    if (!IsIndexDamage(e.cause)) throw;
  }
  index.CloseFile(false);
  MFile::RemoveIn(folder, name);
  index.OpenIn(folder, name, T::Index::kNodeSize, MFile::FlagHeader, 0);
  index.InitIndex();
  RebuildIndex<T>(dataFile, index);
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

// (Re)opens, or creates, a table's data file and its index in folder (an
// index that cannot be read as one is made again, OpenIndexOrRebuild). A
// failure is reported in a message box and passes on as MFileException.
template <class T>
void OpenTableFiles(MFile& dataFile, typename T::Index& index, const std::u16string& folder,
                    const char16_t* dataName, const char16_t* indexName) {
  try {
    CloseTableFiles(dataFile, index);
    dataFile.OpenIn(folder, dataName, T::Rec::kSize, MFile::FlagHeader, 0);
    OpenIndexOrRebuild<T>(dataFile, index, folder, indexName);
  } catch (const MFileException& e) {
    e.ReportError();
    throw;
  }
}

// full: RebuildIndex over the data file. Otherwise opens the change file
// updName of folder (an open error is reported and passes on) and
// MergeChanges.
template <class T>
void ApplyTableUpdates(bool full, MFile& dataFile, typename T::Index& index, MFile& updFile,
                       const std::u16string& folder, const char16_t* updName) {
  if (full) {
    RebuildIndex<T>(dataFile, index);
    return;
  }
  try {
    updFile.OpenIn(folder, updName, T::UpdRec::kSize, MFile::FlagHeader, 0);
  } catch (const MFileException& e) {
    e.ReportError();
    throw;
  }
  MergeChanges<T>(dataFile, index, updFile);
}

}  // namespace trelan
