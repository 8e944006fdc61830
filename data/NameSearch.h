// The name search that the customers and goods tables share: a search text
// folded once, and the scan of a record file's blocks in place
// (storage/ScanFile.h) that looks for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "index/Collation.h"
#include "platform/Text.h"
#include "storage/BufferingScope.h"
#include "storage/ScanFile.h"

namespace trelan {

// A text field of a record: its offset and width in bytes.
struct FieldSpan {
  int offset;
  int width;
};

// A search text folded once through FoldTable, for the name searches of the
// customers and goods tables. Both tests give the same answer as
// FindFolded(field text, pattern) != -1, where a field's text ends at its
// first zero byte or at the end of the field, without copying the field or
// allocating.
class FoldedPattern {
public:
  static constexpr size_t kMaxLength = 30;

  // pattern: 8-bit text; it ends at its first zero byte and is cut to
  // kMaxLength bytes.
  explicit FoldedPattern(const std::string& pattern);

  bool empty() const { return length_ == 0; }
  const std::string& text() const { return text_; }

  // True when the pattern occurs, case-folded, in the text of a field of
  // width bytes.
  bool FoundIn(const char* field, size_t width) const {
    const unsigned char* t = reinterpret_cast<const unsigned char*>(field);
    for (size_t i = 0; i < width && t[i] != 0; ++i) {
      if (first_[t[i]] && MatchesAt(t, i, width)) return true;
      if (i + length_ >= width) return false;
    }
    return false;
  }

  // REQUIRES: the pattern is not empty; every field lies within a record.
  // For the count records of recordSize bytes at block, sets hit[k] when
  // the pattern occurs in any of the fields of record k; leaves the other
  // entries alone. The scan looks for the pattern's first byte, in either
  // letter case, with memchr over the whole block, so that records without
  // a candidate cost next to nothing.
  void MarkMatches(const unsigned char* block, int32_t count, int32_t recordSize, const FieldSpan* fields,
                   int nFields, char* hit) const;

private:
  // t[i] folds to the pattern's first byte; true when the rest follows
  // within width. A zero byte folds to 0, which no pattern byte does, so the
  // comparison stops at the end of the text.
  bool MatchesAt(const unsigned char* t, size_t i, size_t width) const {
    if (i + length_ > width) return false;
    size_t j = 1;
    while (j < length_ && FoldTable[t[i + j]] == folded_[j]) ++j;
    return j >= length_;
  }

  std::string text_;
  size_t length_ = 0;
  unsigned char folded_[kMaxLength] = {};
  bool first_[256] = {};            // bytes that fold to the pattern's first byte
  unsigned char firstBytes_[256] = {};
  int firstCount_ = 0;
};

// The matches of a table's name search, in record order: each record
// decoded with its record number. The matches are numbered from 1, as the
// rows of a list, for the customers and the goods alike; shown is the one
// the table shows (0: none).
template <class Rec>
struct NameMatches {
  std::vector<Rec> recs;
  std::vector<int32_t> recNos;
  std::vector<char> hits;  // scratch of the search, one entry per record of a block
  int shown = 0;

  int Count() const { return static_cast<int>(recs.size()); }
  bool Has(int k) const { return k >= 1 && k <= Count(); }
  // REQUIRES: Has(k).
  const Rec& At(int k) const { return recs[static_cast<size_t>(k - 1)]; }
  int32_t RecNoAt(int k) const { return recNos[static_cast<size_t>(k - 1)]; }
  // Makes match k the one shown; false (nothing changes) when it is shown
  // already or is no match.
  bool Show(int k) {
    if (k == shown || !Has(k)) return false;
    shown = k;
    return true;
  }

  // Collects every record of dataFile in one of whose fields the text (cut
  // to FoldedPattern::kMaxLength bytes of windows-1250) occurs, case-folded;
  // the matches before are dropped. An empty text reads nothing. Returns the
  // number of matches; none is shown. File errors pass on.
  int Search(ScanFile& dataFile, const std::u16string& text, const FieldSpan* fields, int nFields) {
    FoldedPattern pattern(WideToAnsi(text));
    shown = 0;
    recs.clear();
    recNos.clear();
    if (pattern.empty()) return 0;
    BufferingScope scope(dataFile);
    const int32_t n = dataFile.GetCount();
    for (int32_t r = 1; r <= n;) {
      int32_t count = 0;
      const unsigned char* block = dataFile.RecordsAt(r, n, &count);
      hits.assign(static_cast<size_t>(count), 0);
      pattern.MarkMatches(block, count, Rec::kSize, fields, nFields, hits.data());
      for (int32_t k = 0; k < count; ++k)
        if (hits[k]) {
          recs.emplace_back().Decode(block + static_cast<size_t>(k) * Rec::kSize);
          recNos.push_back(r + k);
        }
      r += count;
    }
    scope.End();
    return Count();
  }
};

}  // namespace trelan
