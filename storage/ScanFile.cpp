/*
 * Lends a scan the cached records of one block, so callers advance by *count and call again.
 */
#include "storage/ScanFile.h"

#include <algorithm>

namespace trelan {

const unsigned char* ScanFile::RecordsAt(int32_t first, int32_t last, int32_t* count) {
  LoadBlock(first);
  // With 100 records per block, record 250 is in block 3, which starts at 201.
  const int32_t blockFirst = (blockNo_ - 1) * recordsPerBlock + 1;
  const int32_t held = blockFirst - 1 + validBytes_ / recordSize;  // last whole record in the cache
  const int32_t upTo = std::min({last, held, blockNo_ * recordsPerBlock});
  if (upTo < first) Fail(CFileException::endOfFile);
  *count = upTo - first + 1;
  return cache_.data() + static_cast<size_t>(first - blockFirst) * static_cast<size_t>(recordSize);
}

}  // namespace trelan
