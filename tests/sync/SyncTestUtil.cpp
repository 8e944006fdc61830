/*
 * Builds what the synchronisation tests feed to the program: zip archives, the central
 * configuration file and the settings that lead to an FTP server. MakeZip writes an archive to a
 * path, and ZipBytes runs it on a temporary file and hands back the bytes. WriteTrelanCfg and
 * UseServer work on the shared theCfg: the first writes the file and reloads, the second changes
 * fields in memory, so a test that starts another process has to save the local settings
 * afterwards.
 */
#include "tests/sync/SyncTestUtil.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tests/support/FtpServer.h"
#include "tests/support/TestSupport.h"

namespace trelan::test {

void MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) throw std::runtime_error("cannot create " + path);
  for (const ZipEntry& e : entries) {
    zip_fileinfo info = {};
    // The upper 16 bits hold the Unix mode; readers take them that way because versionMadeBy names
    // Unix as the host.
    info.external_fa = static_cast<uLong>(e.unixMode) << 16;
    const int versionMadeBy = (3 << 8) | 20;  // Unix, zip 2.0
    const uLong flags = e.utf8Name ? 0x800 : 0;
    const int raw = e.declaredSize != 0 ? 1 : 0;
    // raw is passed twice: first to say that the data comes already deflated, last to ask for
    // zip64 sizes, so that a declared size beyond 32 bits fits.
    int rc = zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, Z_DEFAULT_COMPRESSION, raw, -MAX_WBITS, DEF_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, versionMadeBy, flags, raw);
    if (rc != ZIP_OK) throw std::runtime_error("cannot add " + e.name);
    if (raw) {
      // The deflated data as it is, with the sizes the caller wants declared.
      z_stream z = {};
      // Negative window bits give bare deflate data without a zlib header, as zip stores it;
      // deflateBound makes out large enough for one Z_FINISH call.
      deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY);
      std::string out(deflateBound(&z, e.data.size()), '\0');
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.data()));
      z.avail_in = static_cast<uInt>(e.data.size());
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, Z_FINISH);
      out.resize(z.total_out);
      deflateEnd(&z);
      zipWriteInFileInZip(zf, out.data(), static_cast<unsigned>(out.size()));
      uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
      zipCloseFileInZipRaw64(zf, e.declaredSize, crc);
      continue;
    }
    if (!e.data.empty()) zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size()));
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
}

std::string ZipBytes(const std::vector<ZipEntry>& entries) {
  char templ[] = "/tmp/trelan-zip-XXXXXX";
  int fd = mkstemp(templ);
  if (fd < 0) throw std::runtime_error("mkstemp");
  close(fd);
  std::remove(templ);
  MakeZip(templ, entries);
  std::string bytes = ReadFileBytes(templ);
  std::remove(templ);
  return bytes;
}

void WriteTrelanCfg(const std::string& folder, const TrelanCfgRec& rec) {
  std::string bytes(TrelanCfgRec::kSize, '\0');
  rec.Encode(reinterpret_cast<unsigned char*>(bytes.data()));
  WriteFileBytes(folder + "Trelan.cfg", bytes);
  theCfg.Load();
}

void UseServer(LocalCfgRec& local, const FtpServer& server) {
  SetFieldText(local.ftpAddress, server.address());
  SetFieldText(local.ftpUser, server.user());
  SetFieldText(local.ftpPassword, server.password());
  local.ftpPort = server.port();
  // The office's orders folder of the tests: uploads go only into a folder
  // that exists.
  if (server.Running()) server.AddFolder("pub/orders");
}

}  // namespace trelan::test
