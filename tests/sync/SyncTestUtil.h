// Helpers of the synchronisation tests: zip archives made with minizip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelan::test {

struct ZipEntry {
  std::string name;   // as stored in the archive
  std::string data;
  uint32_t unixMode = 0100644;  // S_IFLNK | 0777 makes a symbolic link
  bool utf8Name = false;        // sets general-purpose flag bit 11
};

// Writes a zip archive (deflated entries, made on a Unix host) to path.
void MakeZip(const std::string& path, const std::vector<ZipEntry>& entries);

}  // namespace trelan::test
