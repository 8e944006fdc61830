// Helpers of the synchronisation tests: zip archives made with minizip, and
// the local settings that lead to a test's FTP server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/CfgFiles.h"

namespace trelan::test {

class FtpServer;

struct ZipEntry {
  std::string name;   // as stored in the archive
  std::string data;
  uint32_t unixMode = 0100644;  // S_IFLNK | 0777 makes a symbolic link
  bool utf8Name = false;        // sets general-purpose flag bit 11
  // When not 0: the size (and CRC of data) the archive declares for the
  // entry instead of its real size, in zip64 form, as a lying or damaged
  // archive would.
  uint64_t declaredSize = 0;
};

// Writes a zip archive (deflated entries, made on a Unix host) to path.
void MakeZip(const std::string& path, const std::vector<ZipEntry>& entries);
// The same archive as bytes.
std::string ZipBytes(const std::vector<ZipEntry>& entries);

// The bytes of a record file with header holding recs (as the server
// delivers KupacPc.dat, RobaPc.dat and their change files).
template <class Rec>
std::string RecordFileBytes(const std::vector<Rec>& recs) {
  std::string out(12 + recs.size() * Rec::kSize, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(0, static_cast<uint32_t>(recs.size()));
  put32(4, Rec::kSize);
  put32(8, 0);
  for (size_t i = 0; i < recs.size(); ++i)
    recs[i].Encode(reinterpret_cast<unsigned char*>(&out[12 + i * Rec::kSize]));
  return out;
}

// Writes "Trelan.cfg" into folder and reloads theCfg.
void WriteTrelanCfg(const std::string& folder, const TrelanCfgRec& rec);

// Points the local settings at server: its address, user, password and port;
// makes the folder "pub/orders" on a running server, where the office
// collects the orders.
void UseServer(LocalCfgRec& local, const FtpServer& server);

}  // namespace trelan::test
