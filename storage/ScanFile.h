// ScanFile: a record file whose scans read the records of its block cache
// in place, without copying them.
#pragma once

#include <cstdint>

#include "storage/MFile.h"

namespace trelan {

class ScanFile : public MFile {
public:
  // REQUIRES: the block cache is on (StartBuffering); 1 <= first <= last.
  // The records first, first + 1, ... of first's block, at most up to last,
  // in place in the cache; *count of them. Valid until the next access to
  // the file. A record that the file does not hold raises cause 14, as
  // ReadRecord does.
  const unsigned char* RecordsAt(int32_t first, int32_t last, int32_t* count);
};

}  // namespace trelan
