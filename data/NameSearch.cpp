/*
 * Finds the records of a block whose text fields contain a search text, without decoding any
 * record. The constructor folds the text once and collects the byte values that can start a match;
 * MarkMatches hunts for those bytes and compares the rest only where one turns up.
 */
#include "data/NameSearch.h"

#include <cstring>

namespace trelan {

FoldedPattern::FoldedPattern(const std::string& pattern) {
  size_t n = 0;
  while (n < pattern.size() && n < kMaxLength && pattern[n] != 0) ++n;
  text_.assign(pattern, 0, n);
  length_ = n;
  for (size_t i = 0; i < n; ++i) folded_[i] = FoldTable[static_cast<unsigned char>(pattern[i])];
  if (n == 0) return;
  // Several byte values may fold alike, so the table is searched backwards for each of them. An
  // empty pattern has returned already, as it has no first byte.
  for (int b = 0; b < 256; ++b)
    if (FoldTable[b] == folded_[0]) {
      first_[b] = true;
      firstBytes_[firstCount_++] = static_cast<unsigned char>(b);
    }
}

void FoldedPattern::MarkMatches(const unsigned char* block, int32_t count, int32_t recordSize,
                                const FieldSpan* fields, int nFields, char* hit) const {
  const unsigned char* end = block + static_cast<size_t>(count) * static_cast<size_t>(recordSize);
  for (int v = 0; v < firstCount_; ++v) {
    const unsigned char* p = block;
    while (p < end) {
      p = static_cast<const unsigned char*>(std::memchr(p, firstBytes_[v], static_cast<size_t>(end - p)));
      if (!p) break;
      // With records of 100 bytes, a candidate at 250 gives k = 2 and off = 50.
      const size_t at = static_cast<size_t>(p - block);
      const size_t k = at / static_cast<size_t>(recordSize);
      const int off = static_cast<int>(at - k * static_cast<size_t>(recordSize));
      const unsigned char* rec = block + k * static_cast<size_t>(recordSize);
      ++p;
      // One match settles a record, so later candidates in it, also those of later passes, skip to
      // the next record.
      if (hit[k]) {
        p = rec + recordSize;
        continue;
      }
      for (int f = 0; f < nFields; ++f) {
        if (off < fields[f].offset || off >= fields[f].offset + fields[f].width) continue;
        const unsigned char* field = rec + fields[f].offset;
        const size_t i = static_cast<size_t>(off - fields[f].offset);
        // Bytes behind the field's zero byte are not part of its text.
        if (std::memchr(field, 0, i) == nullptr && MatchesAt(field, i, static_cast<size_t>(fields[f].width))) {
          hit[k] = 1;
          p = rec + recordSize;
        }
        break;
      }
    }
  }
}

}  // namespace trelan
