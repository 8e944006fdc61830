// The remarks store: one free-text remark per order in "Rem.dat", keyed by
// the order's header record number in "Nard.dat".
//
// "Rem.dat" is UTF-16 little-endian text without byte-order mark, made of
// lines that each end with U+000A:
//
//   U+0001 <record number in decimal> U+0002 <remark text>   a record line
//   <empty>                                                  ends the records
//
// A reader stops at the first empty line or at the end of the file and never
// sees what follows. The number of a line is read from its second unit on,
// up to the first non-digit; a line without U+0002 (or with a number that
// does not fit an int32) has the number 0 and belongs to no order. The text
// is everything after the first U+0002. Only non-empty remarks have a line,
// at most one per order.
//
// The file is never rewritten in place: a rewrite goes to "Rem.tmp" in the
// same folder, which is flushed to the disk and renamed over "Rem.dat"
// (the folder is flushed too, so that the rename lasts), so an
// interruption leaves either the old or the new contents. A "Rem.tmp"
// found at construction is what an interrupted rewrite left; it is removed.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/CFile.h"

namespace trelan {

class RemTable {
public:
  static constexpr const char16_t* kFileName = u"Rem.dat";
  static constexpr const char16_t* kTempName = u"Rem.tmp";

  // Opens "Rem.dat" in folder (empty: the program folder) for reading and
  // writing, exclusively, created when missing, not truncated. An open
  // failure is not reported: the store then holds a closed file, and every
  // later operation that reads or writes it fails.
  explicit RemTable(const std::u16string& folder = u"");
  ~RemTable();
  RemTable(const RemTable&) = delete;
  RemTable& operator=(const RemTable&) = delete;

  // The remark text becomes empty; for r >= 1 it becomes the text of the
  // first record line numbered r, if there is one. r < 1 reads nothing.
  void LoadRemark(int32_t r);
  // The text of the first record line numbered r (empty when there is none
  // or r < 1), without touching the current remark text.
  std::u16string RemarkOf(int32_t r) const;
  // For r >= 1: rewrites the file so that it holds the current remark text
  // for r (line feeds in the text become spaces): every other line in file
  // order, then, unless the text is empty, the line for r and an empty line.
  void StoreRemark(int32_t r);
  // For r >= 1: when the file holds a line numbered r, rewrites it without
  // that line; otherwise writes nothing.
  void DeleteRemark(int32_t r);
  // DeleteRemark for every number in rs, with at most one rewrite.
  void DeleteRemarks(const std::set<int32_t>& rs);

  // The remark text of the current order; setting it writes nothing.
  const std::u16string& Text() const { return text_; }
  void SetText(const std::u16string& text) { text_ = text; }

  bool IsOpen() const { return file_.IsOpen(); }
  // REQUIRES: IsOpen(). The file's bytes as they are into a new file at
  // path, flushed.
  void CopyTo(const std::u16string& path) { file_.CopyTo(path); }

  // Failures of reading and writing are raised as MFileException naming
  // "Rem.dat" (for instance cause 13, "Disk prepunjen."), the storage
  // layer's exception rather than the platform's: the remarks belong to the
  // orders store, and a full disk or a damaged file is then reported in the
  // same words whichever of its files it hit. A failed rewrite leaves
  // "Rem.dat" as it was.

private:
  struct Line {
    int32_t number;
    std::u16string units;  // the whole line without its U+000A
  };

  // The record lines up to the first empty line or the end of the file.
  std::vector<Line> ReadLines() const;
  // Replaces the file's contents by units, atomically (see above).
  void Rewrite(const std::u16string& units);
  [[noreturn]] void Fail(int32_t cause) const;
  void Open();

  std::u16string folder_;
  // Reading moves only the file's position, so the const reads go through it.
  mutable CFile file_;
  std::u16string text_;
};

}  // namespace trelan
