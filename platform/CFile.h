// The platform's plain file over POSIX. Every open is read-write capable,
// may create the file and never truncates unless asked to. An open for
// writing never follows a symbolic link: it fails with badPath. Exclusive opening
// (shareExclusive) keeps every other opener away, in this process or another:
// the second opener fails with sharingViolation. Failures raise
// CFileException with the cause mapped from errno. In the tests' build of
// this library the fault injection of platform/Faults.h reaches every
// operation.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Exception.h"

namespace trelan {

class CFile {
public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyNone = 0x0040,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens path; on failure returns false and fills *error (when given).
  bool Open(const std::u16string& path, unsigned flags, CFileException* error = nullptr);
  // Creates a new file, exclusively and read-write, named prefix followed by
  // six characters that make the name unique, with the permissions a new
  // file gets (or for its owner only); on failure as Open.
  bool OpenUnique(const std::u16string& prefix, bool ownerOnly, CFileException* error = nullptr);
  // Opens path, created for its owner only when missing, and narrows an
  // existing file to its owner; a symbolic link is refused. Closed again at
  // once; true when the file was created.
  static bool MakePrivate(const std::u16string& path, CFileException* error = nullptr);
  // Closes the file; a close error raises CFileException. No effect when closed.
  void Close();
  // Closes without raising.
  void Abort();
  bool IsOpen() const { return fd_ >= 0; }

  uint64_t Seek(int64_t offset, SeekPosition from);
  uint64_t GetPosition() const;
  // Reads up to count bytes; returns the number read (0 at the end of the file).
  uint32_t Read(void* buf, uint32_t count);
  // Writes all count bytes or raises.
  void Write(const void* buf, uint32_t count);
  void SetLength(uint64_t length);
  uint64_t GetLength() const;
  // Writes the file's data through to the disk (fsync).
  void Flush();
  // Starts writing count bytes from offset to the disk and returns at once;
  // only Flush makes them durable. Failures are ignored.
  void StartWriteBack(uint64_t offset, uint64_t count);

  // The file's name without its folder, and its full path as opened.
  std::u16string GetFileName() const;
  const std::u16string& GetFilePath() const { return path_; }

  // Writes every byte of this open file, from its start, into a new file
  // at path (replacing one there) and flushes it; the position moves to
  // the end. Failures raise CFileException.
  void CopyTo(const std::u16string& path);

  static void Remove(const std::u16string& path);
  static void Rename(const std::u16string& from, const std::u16string& to);
  static bool Exists(const std::u16string& path);
  // True when path is a plain file that anybody may execute.
  static bool IsExecutable(const std::u16string& path);
  // The length of the plain file at path, or -1 when there is none.
  static int64_t LengthOf(const std::u16string& path);
  // What tells one state of a file from another without reading it: its
  // length (-1: no plain file), the time of its last change of data or
  // attributes in nanoseconds, and its file number.
  struct Stamp {
    int64_t length = -1;
    int64_t changedNs = 0;
    uint64_t fileNo = 0;
  };
  static Stamp StampOf(const std::u16string& path);
  // Writes a folder's entries through to the disk (after a rename in it,
  // so that the rename survives a power loss). Counts as a flush.
  static void FlushFolder(const std::u16string& folder);

  [[noreturn]] void Raise(int err) const;

private:
  int fd_ = -1;
  uint64_t pos_ = 0;
  std::u16string path_;
};

}  // namespace trelan
