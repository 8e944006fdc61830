// MFile: a file of fixed-length records numbered from 1, with an optional
// 12-byte header and a header extension of the owner's.
//
// File layout with FlagHeader (all integers int32, little-endian):
//
//   offset          width       field
//   0               4           recordCount   records in the file
//   4               4           recordSize    bytes per record
//   8               4           extSize       length of the extension
//   12              extSize     extension     the owner's bytes (index root)
//   12 + extSize    recordSize  record 1, then record 2, ...
//
// Without the header the file holds records only and the count is the
// file length divided by the record size.
//
// Files are opened read-write, created when missing, never truncated, and
// exclusively unless FlagShared is given. Failures raise MFileException,
// except the few platform errors that pass through as CFileException
// (header seeks, length queries, SetCount, flushing, closing, deleting).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/CFile.h"
#include "storage/MFileException.h"

namespace trelan {

class MFile {
public:
  enum : uint16_t {
    FlagHeader = 1,  // the file has the 12-byte header
    FlagShared = 2,  // shared write-through access
    // The record count is taken from the file's length when it differs
    // from the header, so that records written after the last header write
    // (a crash between the two) are neither lost nor overwritten. A new
    // file gets its header at once, so that it stays openable.
    FlagRecoverCount = 4,
    // A header that counts more records than the file holds (the header
    // reached the disk and some of the records it counts did not) is
    // lowered at open to the whole records the file holds.
    FlagTrimCount = 8,
  };
  static constexpr int kHeaderSize = 12;
  static constexpr int kBlockBytes = 16384;
  static constexpr int kMaxPath = 260;  // UTF-16 units including the terminator

  MFile();
  // Closes the file as CloseFile does, without reporting a failure. The
  // operations are not virtual: a derived file (an index, a scanner) adds
  // operations and keeps these as they are, so the destructor's close is
  // the base close.
  virtual ~MFile();
  MFile(const MFile&) = delete;
  MFile& operator=(const MFile&) = delete;

  // Opens a fresh scratch file (TempName) in the program folder; it is
  // deleted when closed.
  void OpenTemp(int32_t recordSize, uint16_t flags, int32_t extSize);
  // folder empty = the program folder. A separator is added between folder
  // and name unless the folder ends in one. Paths of 260 units or more are
  // refused with cause 3 (badPath).
  void OpenIn(const std::u16string& folder, const std::u16string& name, int32_t recordSize,
                      uint16_t flags, int32_t extSize);
  // Opens or creates the file and reads or starts its header. A record size
  // in the header that differs from recordSize raises cause 15 with the file
  // left open.
  void OpenPath(const std::u16string& path, int32_t recordSize, uint16_t flags, int32_t extSize);
  void WriteFileHeader();
  void ReadFileHeader();
  // Ends the block cache, writes a dirty header, flushes, closes, and deletes
  // the file when asked to or when it is temporary. No effect when closed.
  void CloseFile(bool deleteFile = false);
  // REQUIRES: n >= 1 (else cause 17). Raises the count when n is past it.
  void WriteRecord(const void* src, int32_t n);
  // REQUIRES: n >= 1 (else cause 16). A record past the end raises cause 14.
  void ReadRecord(void* dst, int32_t n);
  // Cuts or extends the file to n records and writes the header at once.
  void SetCount(int32_t n);
  void WriteExt(const void* src);
  void ReadExt(void* dst);

  int32_t GetCount();
  // The record count the header gave when the file was opened (0 for a new
  // file or one without header); with FlagRecoverCount GetCount may differ:
  // more records written after the last header write, or fewer because the
  // file was cut short.
  int32_t StatedCount() const { return statedCount_; }
  // Writes a dirty header and flushes pending bytes through to the disk.
  // Records written before a header that counts them reach the disk first
  // (a flush of their own), so that a header on the disk never counts
  // records that are not. A FlagRecoverCount file's header waits for the
  // close: its length gives the count, so the records are kept without it.
  void Commit();
  void StartBuffering();
  void EndBuffering();
  // n = 0 means offset 0.
  void SeekRecord(int32_t n);
  void WriteBytes(const void* src, uint32_t count);
  // Reads at the current position with the lock-violation retry; zero bytes
  // read raises cause 14. Returns the bytes read (possibly fewer).
  uint32_t ReadBytes(void* dst, uint32_t count);

  // The program folder, ending in a separator.
  static std::u16string ProgramFolder();
  // Deletes folder/name; a failure raises CFileException.
  static void RemoveIn(const std::u16string& folder, const std::u16string& name);
  // The first of Sc0000.tmp, Sc0001.tmp, ... that does not exist in the
  // program folder; raises cause 8 (directoryFull) when all 10000 exist.
  static std::u16string TempName();
  // folder + separator (unless present) + name.
  static std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);

  // REQUIRES: open. The file's bytes as they are (header and any cut-off
  // tail included) into a new file at path, flushed (CFile::CopyTo).
  void CopyTo(const std::u16string& path) { file_.CopyTo(path); }

  bool IsOpen() const { return isOpen; }
  int32_t RecordSize() const { return recordSize; }
  int32_t ExtSize() const { return extSize; }
  bool HasHeader() const { return hasHeader; }
  bool IsBuffered() const { return buffered; }
  // The file's name without its folder, and its full path.
  std::u16string FileName() const { return BareName(file_.GetFilePath()); }
  const std::u16string& FilePath() const { return file_.GetFilePath(); }
  // The number of whole blocks the cache has read and written (for tests).
  int BlockReads() const { return blockReads_; }
  int BlockWrites() const { return blockWrites_; }
  // hook runs before every change of the file's bytes or length (a write,
  // a write-back of the block cache, a new length); a CFileException it
  // raises fails the change as a write failure would, before anything is
  // written.
  void SetBeforeChange(std::function<void()> hook) { beforeChange_ = std::move(hook); }

protected:
  [[noreturn]] void Fail(int32_t cause) const;
  // Runs the SetBeforeChange hook, if any.
  void BeforeChange();
  uint64_t RecordOffset(int32_t n) const;
  void LoadBlock(int32_t n);
  void WriteBlockBack();
  // Flushes what is pending before a header write that may count it.
  void FlushBeforeHeader();

  CFile file_;
  bool isOpen = false;
  bool hasHeader = false;
  bool sharedRequested = false;
  bool shared = false;
  bool flushPending = false;
  bool headerDirty = false;
  bool isTemp = false;
  bool countFromLength_ = false;  // FlagRecoverCount
  bool buffered = false;
  int32_t recordCount = 0;
  int32_t recordSize = 0;
  int32_t extSize = 0;
  std::vector<unsigned char> cache_;
  int32_t cacheSize_ = 0;
  int32_t validBytes_ = 0;
  int32_t recordsPerBlock = 0;
  int32_t blockNo_ = 0;
  bool blockDirty = false;

private:
  std::function<void()> beforeChange_;
  int32_t statedCount_ = 0;
  int blockReads_ = 0;
  int blockWrites_ = 0;
};

// Little-endian encoding helpers for record images. On a little-endian
// host the 32- and 64-bit ones are plain copies (the B-tree's searches
// decode a key at every step).
inline void EncodeFixed16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void EncodeFixed32(unsigned char* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
  } else {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  }
}
inline void EncodeFixed64(unsigned char* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  }
}
inline uint16_t DecodeFixed16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t DecodeFixed32(const unsigned char* p) {
  uint32_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  }
  return v;
}
inline uint64_t DecodeFixed64(const unsigned char* p) {
  uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  }
  return v;
}
inline void EncodeDouble(unsigned char* p, double v) { EncodeFixed64(p, std::bit_cast<uint64_t>(v)); }
inline double DecodeDouble(const unsigned char* p) { return std::bit_cast<double>(DecodeFixed64(p)); }
inline void EncodeFloat(unsigned char* p, float v) { EncodeFixed32(p, std::bit_cast<uint32_t>(v)); }
inline float DecodeFloat(const unsigned char* p) { return std::bit_cast<float>(DecodeFixed32(p)); }

}  // namespace trelan
