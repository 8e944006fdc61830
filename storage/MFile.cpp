#include "storage/MFile.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "platform/Folder.h"
#include "platform/Text.h"
#include "platform/Ui.h"

namespace trelan {

namespace {
constexpr int kQuietRetries = 10;
constexpr int kRetryPauseMs = 1000;
}  // namespace

MFile::MFile() { ProgramFolder(); }

MFile::~MFile() {
  try {
    CloseFile(false);
  } catch (...) {
    // A destructor cannot report; the platform file is closed below.
  }
  file_.Abort();
}

void MFile::Fail(int32_t cause) const { throw MFileException(cause, FileName()); }

std::u16string MFile::ProgramFolder() {
  std::u16string folder = DefaultProgramFolder();
  if (folder.size() >= kMaxPath) folder.resize(kMaxPath - 1);
  return folder;
}

std::u16string MFile::JoinPath(const std::u16string& folder, const std::u16string& name) {
  std::u16string path = folder;
  if (path.empty() || (path.back() != u'/' && path.back() != u'\\')) path.push_back(kPathSeparator);
  path += name;
  return path;
}

void MFile::RemoveIn(const std::u16string& folder, const std::u16string& name) {
  CFile::Remove(JoinPath(folder, name));
}

std::u16string MFile::TempName() {
  std::u16string folder = ProgramFolder();
  for (int i = 0; i < 10000; ++i) {
    std::u16string name = WFormat("Sc%04d.tmp", i);
    if (!CFile::Exists(JoinPath(folder, name))) return name;
  }
  throw MFileException(CFileException::directoryFull, u"Sc9999.tmp");
}

void MFile::OpenTemp(int32_t size, uint16_t flags, int32_t ext) {
  // Close a file still open first: its close would otherwise take the
  // temporary mark with it and delete that file instead of the scratch one.
  CloseFile(false);
  isTemp = true;
  try {
    OpenIn(ProgramFolder(), TempName(), size, flags, ext);
  } catch (...) {
    if (!isOpen) isTemp = false;
    throw;
  }
  Commit();
}

void MFile::OpenIn(const std::u16string& folder, const std::u16string& name, int32_t size, uint16_t flags,
                   int32_t ext) {
  std::u16string path = JoinPath(folder.empty() ? ProgramFolder() : folder, name);
  if (path.size() >= kMaxPath) throw MFileException(CFileException::badPath, BareName(name));
  OpenPath(path, size, flags, ext);
}

void MFile::OpenPath(const std::u16string& path, int32_t size, uint16_t flags, int32_t ext) {
  CloseFile(false);
  hasHeader = (flags & FlagHeader) != 0;
  recordSize = size;
  extSize = hasHeader ? ext : 0;
  sharedRequested = shared = (flags & FlagShared) != 0 && !isTemp;
  countFromLength_ = hasHeader && (flags & FlagRecoverCount) != 0;
  headerDirty = false;
  flushPending = false;
  // No size would divide the length into records, nor place them.
  if (recordSize <= 0 || extSize < 0) throw MFileException(CFileException::badPath, BareName(path));

  unsigned mode = CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate |
                  (shared ? CFile::shareDenyNone : CFile::shareExclusive);
  CFileException error;
  isOpen = file_.Open(path, mode, &error);
  if (!isOpen) {
    isTemp = false;
    throw MFileException(error.cause, BareName(path));
  }

  uint64_t length = file_.GetLength();
  if (hasHeader) {
    if (length == 0) {
      if (extSize > 0) {
        std::vector<unsigned char> zeros(extSize, 0);
        WriteExt(zeros.data());
      }
      recordCount = 0;
      if (flags & FlagRecoverCount) {
        // A crash before the first header write would leave zero bytes
        // where the record size belongs, and the file could never be
        // opened again; with the header on disk the count is recoverable.
        WriteFileHeader();
      } else {
        headerDirty = true;
      }
    } else {
      try {
        ReadFileHeader();
      } catch (...) {
        CloseFile(false);
        throw;
      }
      // A damaged header must not send later offsets astray.
      if (recordCount < 0 || extSize < 0 || static_cast<uint64_t>(extSize) + kHeaderSize > length) {
        CloseFile(false);
        throw MFileException(CFileException::endOfFile, BareName(path));
      }
      if (recordSize != size) Fail(MFileException::badRecordSize);
      statedCount_ = recordCount;
      if (flags & (FlagRecoverCount | FlagTrimCount)) {
        uint64_t base = kHeaderSize + static_cast<uint64_t>(extSize);
        int64_t whole = length > base ? static_cast<int64_t>((length - base) / recordSize) : 0;
        int32_t fromLength = static_cast<int32_t>(std::min<int64_t>(whole, INT32_MAX));
        if ((flags & FlagRecoverCount) ? fromLength != recordCount : fromLength < recordCount) {
          recordCount = fromLength;
          headerDirty = true;
        }
      }
    }
  } else {
    recordCount = static_cast<int32_t>(std::min<uint64_t>(length / recordSize, INT32_MAX));
  }
  if (shared) Commit();
}

// The header is recordCount, recordSize and extSize, int32 each.
static_assert(MFile::kHeaderSize == 3 * sizeof(int32_t));

void MFile::WriteFileHeader() {
  unsigned char header[kHeaderSize];
  EncodeFixed32(header, static_cast<uint32_t>(recordCount));
  EncodeFixed32(header + 4, static_cast<uint32_t>(recordSize));
  EncodeFixed32(header + 8, static_cast<uint32_t>(extSize));
  file_.Seek(0, CFile::begin);
  WriteBytes(header, kHeaderSize);
  flushPending = true;
}

void MFile::FlushBeforeHeader() {
  if (!flushPending) return;
  file_.Flush();
  flushPending = false;
}

void MFile::ReadFileHeader() {
  unsigned char header[kHeaderSize] = {};
  file_.Seek(0, CFile::begin);
  ReadBytes(header, kHeaderSize);
  recordCount = static_cast<int32_t>(DecodeFixed32(header));
  recordSize = static_cast<int32_t>(DecodeFixed32(header + 4));
  extSize = static_cast<int32_t>(DecodeFixed32(header + 8));
}

void MFile::CloseFile(bool deleteFile) {
  if (!isOpen) return;
  std::u16string path = file_.GetFilePath();
  EndBuffering();
  if (headerDirty) {
    FlushBeforeHeader();
    WriteFileHeader();
    headerDirty = false;
  }
  if (flushPending) {
    file_.Flush();
    flushPending = false;
  }
  file_.Close();
  bool remove = deleteFile || isTemp;
  // The platform file is closed already: the object is reset before the
  // deletion, so that a failed deletion does not leave it claiming an open file.
  isOpen = false;
  isTemp = false;
  buffered = false;
  recordCount = recordSize = extSize = 0;
  statedCount_ = 0;
  cache_.clear();
  cache_.shrink_to_fit();
  cacheSize_ = validBytes_ = recordsPerBlock = blockNo_ = 0;
  blockDirty = false;
  if (remove) CFile::Remove(path);
}

uint64_t MFile::RecordOffset(int32_t n) const {
  if (n <= 0) return 0;
  uint64_t base = hasHeader ? kHeaderSize + static_cast<uint64_t>(extSize) : 0;
  return base + static_cast<uint64_t>(n - 1) * static_cast<uint64_t>(recordSize);
}

void MFile::SeekRecord(int32_t n) {
  uint64_t target = RecordOffset(n);
  if (file_.GetPosition() == target) return;
  try {
    file_.Seek(static_cast<int64_t>(target), CFile::begin);
  } catch (const CFileException& e) {
    Fail(e.cause);
  }
}

void MFile::BeforeChange() {
  if (!beforeChange_) return;
  try {
    beforeChange_();
  } catch (const CFileException& e) {
    Fail(e.cause);
  }
}

void MFile::WriteBytes(const void* src, uint32_t count) {
  BeforeChange();
  try {
    file_.Write(src, count);
  } catch (const CFileException& e) {
    Fail(e.cause);
  }
}

uint32_t MFile::ReadBytes(void* dst, uint32_t count) {
  uint64_t at = file_.GetPosition();
  int tries = 0;
  for (;;) {
    uint32_t got;
    try {
      got = file_.Read(dst, count);
    } catch (const CFileException& e) {
      MFileException error(e.cause, FileName());
      if (e.cause != CFileException::lockViolation) throw error;
      file_.Seek(static_cast<int64_t>(at), CFile::begin);
      if (++tries <= kQuietRetries) {
        Ui().Sleep(kRetryPauseMs);
        continue;
      }
      if (AskRetry(error) != MsgResult::Yes) throw error;
      tries = 0;
      continue;
    }
    if (got == 0) Fail(CFileException::endOfFile);
    return got;
  }
}

int32_t MFile::GetCount() {
  if (shared && isOpen) {
    if (hasHeader) {
      ReadFileHeader();
    } else {
      recordCount = static_cast<int32_t>(std::min<uint64_t>(file_.GetLength() / recordSize, INT32_MAX));
    }
  }
  return recordCount;
}

void MFile::Commit() {
  // Records written through the cache belong to the state being committed:
  // without this the header would count records that are not on disk.
  if (buffered) WriteBlockBack();
  // A file whose count is taken from its length needs no header write to
  // keep its records: that waits for the close (one page less to flush).
  if (headerDirty && !countFromLength_) {
    FlushBeforeHeader();
    WriteFileHeader();
    headerDirty = false;
  }
  if (flushPending) {
    file_.Flush();
    flushPending = false;
  }
}

void MFile::WriteRecord(const void* src, int32_t n) {
  if (n < 1) Fail(MFileException::badWriteRecordNo);
  if (buffered) {
    LoadBlock(n);
    int32_t slot = n % recordsPerBlock;
    if (slot == 0) slot = recordsPerBlock;
    std::memcpy(cache_.data() + static_cast<size_t>(slot - 1) * recordSize, src, recordSize);
    blockDirty = true;
    validBytes_ = std::max(validBytes_, slot * recordSize);
  } else {
    SeekRecord(n);
    WriteBytes(src, static_cast<uint32_t>(recordSize));
  }
  if (shared) GetCount();
  if (recordCount < n) {
    recordCount = n;
    headerDirty = hasHeader;
  }
  flushPending = true;
  if (shared) Commit();
}

void MFile::ReadRecord(void* dst, int32_t n) {
  if (n < 1) Fail(MFileException::badReadRecordNo);
  if (buffered) {
    LoadBlock(n);
    int32_t slot = n % recordsPerBlock;
    if (slot == 0) slot = recordsPerBlock;
    if (validBytes_ < slot * recordSize) Fail(CFileException::endOfFile);
    std::memcpy(dst, cache_.data() + static_cast<size_t>(slot - 1) * recordSize, recordSize);
    return;
  }
  SeekRecord(n);
  ReadBytes(dst, static_cast<uint32_t>(recordSize));
}

void MFile::SetCount(int32_t n) {
  if (n < 0) n = 0;  // a negative length cannot be set; no records is the nearest
  if (buffered) {
    // The held block may lie beyond the new end: write it back first and
    // forget it, so that a later write-back cannot extend the file again.
    WriteBlockBack();
    blockNo_ = 0;
    validBytes_ = 0;
  }
  uint64_t base = hasHeader ? kHeaderSize + static_cast<uint64_t>(extSize) : 0;
  BeforeChange();
  file_.SetLength(base + static_cast<uint64_t>(n) * static_cast<uint64_t>(recordSize));
  recordCount = n;
  flushPending = true;
  if (hasHeader) {
    WriteFileHeader();
    headerDirty = false;
  }
  if (flushPending) {
    file_.Flush();
    flushPending = false;
  }
}

void MFile::WriteExt(const void* src) {
  file_.Seek(kHeaderSize, CFile::begin);
  WriteBytes(src, static_cast<uint32_t>(extSize));
  flushPending = true;
  if (shared) Commit();
}

void MFile::ReadExt(void* dst) {
  file_.Seek(kHeaderSize, CFile::begin);
  ReadBytes(dst, static_cast<uint32_t>(extSize));
}

void MFile::StartBuffering() {
  if (buffered || !isOpen) return;
  // Records above the block size give no usable cache: reads stay direct.
  if (recordSize <= 0 || recordSize > kBlockBytes) return;
  recordsPerBlock = kBlockBytes / recordSize;
  cacheSize_ = recordsPerBlock * recordSize;
  cache_.assign(cacheSize_, 0);
  validBytes_ = 0;
  blockNo_ = 0;
  blockDirty = false;
  buffered = true;
  shared = false;
}

void MFile::WriteBlockBack() {
  if (!blockDirty || blockNo_ == 0) return;
  SeekRecord((blockNo_ - 1) * recordsPerBlock + 1);
  WriteBytes(cache_.data(), static_cast<uint32_t>(validBytes_));
  blockDirty = false;
  flushPending = true;
  ++blockWrites_;
}

void MFile::LoadBlock(int32_t n) {
  int32_t b = (n - 1) / recordsPerBlock + 1;
  if (b == blockNo_) return;
  WriteBlockBack();
  int32_t first = (b - 1) * recordsPerBlock + 1;
  // The last block may end beyond the largest record number.
  int32_t last = static_cast<int32_t>(std::min<int64_t>(int64_t{b} * recordsPerBlock, INT32_MAX));
  std::fill(cache_.begin(), cache_.end(), 0);
  blockNo_ = b;
  validBytes_ = 0;
  if (recordCount >= first) {
    SeekRecord(first);
    uint32_t want = static_cast<uint32_t>((std::min(recordCount, last) - first + 1) * recordSize);
    try {
      validBytes_ = static_cast<int32_t>(ReadBytes(cache_.data(), want));
    } catch (...) {
      blockNo_ = 0;
      throw;
    }
    ++blockReads_;
  }
}

void MFile::EndBuffering() {
  if (!buffered) return;
  WriteBlockBack();
  cache_.clear();
  cache_.shrink_to_fit();
  cacheSize_ = validBytes_ = recordsPerBlock = blockNo_ = 0;
  buffered = false;
  if (sharedRequested && !isTemp) {
    shared = true;
    Commit();
  }
}

}  // namespace trelan
