// CodeTable: what the customers and the goods tables share — their folder,
// the data, index and change files, what is known of the index, the current
// record and the name search's matches. Each table derives from it and adds
// its lookups by code and its display texts.
#pragma once

#include <cstdint>
#include <string>

#include "data/NameSearch.h"
#include "storage/MFile.h"
#include "storage/ScanFile.h"

namespace trelan {

template <class Rec, class Index>
class CodeTable {
public:
  CodeTable(const CodeTable&) = delete;
  CodeTable& operator=(const CodeTable&) = delete;

  // Whether both files are open.
  bool IsOpen() const { return dataFile_.IsOpen() && index_.IsOpen(); }
  // The matches of the last name search, numbered from 1; the one shown
  // (0: none).
  int MatchCount() const { return matches_.Count(); }
  int MatchShown() const { return matches_.shown; }
  const Rec& Current() const { return current_; }
  int32_t CurrentRecNo() const { return currentRecNo_; }

protected:
  explicit CodeTable(const std::u16string& folder) : folder_(folder) {}
  ~CodeTable() = default;

  // Makes match k the current record; false (nothing changes) when it is
  // shown already or is no match.
  bool ShowMatch(int k) {
    if (!matches_.Show(k)) return false;
    current_ = matches_.At(k);
    currentRecNo_ = matches_.RecNoAt(k);
    return true;
  }

  std::u16string folder_;
  // Reading a record or a key changes only the files' caches and
  // positions, so the const lookups read through them.
  mutable ScanFile dataFile_;
  mutable Index index_;
  MFile updFile_;
  // A merge failed part-way and the index could not be made again since.
  bool indexSuspect_ = false;
  // Whether the index's entries were counted against the data file's
  // records since it was opened (OpenIndexOrRebuild).
  mutable bool indexCounted_ = false;
  // The index was made at the last opening over every record of the data
  // file, which no merge has changed since.
  bool indexBuilt_ = false;
  Rec current_;
  int32_t currentRecNo_ = 0;
  NameMatches<Rec> matches_;
};

}  // namespace trelan
