/*
 * Gives one open file a POSIX descriptor, a lock and a position of its own, and turns failures of
 * system calls into CFileException. Open and OpenUnique work on a local descriptor and hand it to
 * the object only once it is locked, after which Seek, Read and Write share pos_, while the
 * kernel's own file offset is never used. Close or Abort gives up the descriptor and the lock with
 * it. The static functions work on paths without an object. To replace a file durably, callers
 * write a new one, Flush and Close it, Rename it over the old one and then call FlushFolder.
 */
#include "platform/CFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/Folder.h"
#include "platform/Text.h"

// The fault hooks exist only in the fault-enabled build (platform/Faults.h).
#ifdef TRELAN_FAULT_INJECTION
#include "platform/Faults.h"
// The hook's semicolon stands inside the parentheses, so a whole statement, even a return or
// throw, vanishes when the macro is empty. The variadic form lets hooks contain commas.
#define TRELAN_FAULT(...) __VA_ARGS__
#else
#define TRELAN_FAULT(...)
#endif

namespace trelan {


namespace {

// The cause of an errno, as the file exception carries it.
CFileException MakeError(int err, const std::u16string& path) {
  return CFileException(CauseFromErrno(err), path, err);
}

}  // namespace

CFile::~CFile() { Abort(); }

bool CFile::Open(const std::u16string& path, unsigned flags, CFileException* error) {
  Abort();
  int oflags = O_CLOEXEC;
  // modeRead is 0 and cannot be tested for, so read-only is what remains when neither write flag
  // is set; modeReadWrite wins over modeWrite.
  if (flags & modeReadWrite) oflags |= O_RDWR;
  else if (flags & modeWrite) oflags |= O_WRONLY;
  else oflags |= O_RDONLY;
  if (flags & modeCreate) {
    oflags |= O_CREAT;
    if (!(flags & modeNoTruncate)) oflags |= O_TRUNC;
  }
  // A file opened for writing is never reached through a symbolic link: a
  // link planted in the program folder would have the settings (the FTP
  // password among them), the orders or the tables written wherever it
  // points. The open is refused (ELOOP, badPath).
  if (flags & (modeWrite | modeReadWrite)) oflags |= O_NOFOLLOW;
  std::string host = HostPath(path);
  if (host.empty()) {
    if (error) *error = CFileException(CFileException::badPath, path);
    return false;
  }
  // An exclusive opener must not truncate a file somebody else holds, so
  // the truncation waits until the lock is ours.
  bool truncate = (oflags & O_TRUNC) != 0;
  oflags &= ~O_TRUNC;
  TRELAN_FAULT(faults::hook::BeforeOpen(host);)
  int fd = ::open(host.c_str(), oflags, 0644);
  if (fd < 0) {
    if (error) *error = MakeError(errno, path);
    return false;
  }
  TRELAN_FAULT(faults::hook::AfterOpen(fd);)
  struct stat st;
  // A read-only open of a directory succeeds, so it has to be turned away here; an open for
  // writing has already failed with EISDIR.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    if (error) *error = CFileException(CFileException::accessDenied, path, EISDIR);
    return false;
  }
  // Either share flag gives a shared lock, and no share flag at all counts as shareExclusive. A
  // flock belongs to the open file, not to the process, so two opens conflict even within one
  // process. LOCK_NB makes a conflict fail at once instead of waiting.
  int lock = (flags & (shareDenyNone | shareDenyWrite)) ? LOCK_SH : LOCK_EX;
  if (flock(fd, lock | LOCK_NB) != 0) {
    // errno is saved first because close may overwrite it.
    int err = errno;
    ::close(fd);
    if (error) *error = CFileException(err == EWOULDBLOCK ? CFileException::sharingViolation : CauseFromErrno(err), path, err);
    return false;
  }
  // A file that is empty already (a new one) is not truncated: ext4 takes a
  // truncation to zero for the start of a rewrite and writes the file out
  // at its close, so that removing it soon after, as the order file of a
  // send and the orders store's clean-close note are, frees disk blocks
  // again (some 0.4 ms on a disk mounted with discard).
  if (truncate && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) truncate = false;
  TRELAN_FAULT(if (truncate) faults::hook::BeforeChange(fd, host);)
  if (truncate && ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    if (error) *error = MakeError(err, path);
    return false;
  }
  TRELAN_FAULT(if (truncate) faults::hook::Resized(fd, 0);)
  fd_ = fd;
  // The members are set only after the last step that can fail, so a failed Open leaves the object
  // closed.
  pos_ = 0;
  path_ = path;
  return true;
}

bool CFile::OpenUnique(const std::u16string& prefix, bool ownerOnly, CFileException* error) {
  Abort();
  // mkostemp overwrites the six X in place, so host holds the real name afterwards, and path_ must
  // be taken from it rather than from prefix.
  std::string host = HostPath(prefix) + "XXXXXX";
  TRELAN_FAULT(faults::hook::BeforeOpen(host);)
  int fd = mkostemp(host.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = MakeError(errno, prefix);
    return false;
  }
  TRELAN_FAULT(faults::hook::AfterOpen(fd);)
  if (!ownerOnly) {
    // The umask can only be read by replacing it, so the second call puts it back. mkostemp
    // creates the file with mode 0600; a mask of 022 widens that to 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(host.c_str());
    if (error) *error = MakeError(err, prefix);
    return false;
  }
  fd_ = fd;
  pos_ = 0;
  path_ = Utf8ToWide(host);
  return true;
}

bool CFile::MakePrivate(const std::u16string& path, CFileException* error) {
  std::string host = HostPath(path);
  // Asked before the open, since O_CREAT without O_EXCL does not tell whether it made the file.
  bool existed = Exists(path);
  TRELAN_FAULT(faults::hook::BeforeOpen(host);)
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = MakeError(errno, path);
    return false;
  }
  // The mode passed to open applies only to a file it creates; fchmod is what narrows one that was
  // there before.
  TRELAN_FAULT(faults::hook::AfterOpen(fd);)
  fchmod(fd, 0600);
  ::close(fd);
  // False is also returned when the open fails, but only then is *error filled.
  return !existed;
}

void CFile::Raise(int err) const { throw MakeError(err, path_); }

void CFile::Close() {
  if (fd_ < 0) return;
  // fd_ is cleared before the close, so that after a close error the object counts as closed and
  // the destructor does not close the same number again, which might by then belong to another
  // file.
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw MakeError(errno, path_);
}

void CFile::Abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Moves pos_ only, without touching the file. In a file of 100 bytes, Seek(-10, end) gives 90 and
// Seek(20, end) gives 120: a position past the end is allowed, where Read returns 0 and Write
// leaves a gap that reads as zeros. A target below 0 raises and keeps the old position.
uint64_t CFile::Seek(int64_t offset, SeekPosition from) {
  if (fd_ < 0) throw CFileException(CFileException::invalidFile, path_);
  int64_t base = 0;
  if (from == current) base = static_cast<int64_t>(pos_);
  else if (from == end) base = static_cast<int64_t>(GetLength());
  int64_t target = base + offset;
  if (target < 0) throw CFileException(CFileException::badSeek, path_);
  pos_ = static_cast<uint64_t>(target);
  return pos_;
}

uint64_t CFile::GetPosition() const { return pos_; }

// pread may deliver less than asked, so the loop goes on until count bytes or the end of the file.
// With 1000 bytes in the file and pos_ at 900, a Read of 200 returns 100 and leaves pos_ at 1000.
// If an error raises, pos_ has not moved, though buf may be partly filled.
uint32_t CFile::Read(void* buf, uint32_t count) {
  if (fd_ < 0) throw CFileException(CFileException::invalidFile, path_);
  TRELAN_FAULT(if (int32_t cause = faults::hook::Check(faults::Op::Read)) throw CFileException(cause, path_);)
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, static_cast<char*>(buf) + done, count - done, static_cast<off_t>(pos_ + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise(errno);
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  pos_ += done;
  return done;
}

// On an error part of the bytes may already be in the file, while pos_ still stands where the
// write began.
void CFile::Write(const void* buf, uint32_t count) {
  if (fd_ < 0) throw CFileException(CFileException::invalidFile, path_);
  TRELAN_FAULT(if (faults::Stopped()) return;)
  TRELAN_FAULT(if (int32_t cause = faults::hook::Check(faults::Op::Write)) throw CFileException(cause, path_);)
  TRELAN_FAULT(faults::hook::BeforeChange(fd_, HostPath(path_));)
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(fd_, static_cast<const char*>(buf) + done, count - done, static_cast<off_t>(pos_ + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise(errno);
    }
    // A write that makes no progress would repeat forever, so it is reported as a full disk.
    if (n == 0) Raise(ENOSPC);
    done += static_cast<uint32_t>(n);
  }
  TRELAN_FAULT(faults::hook::Wrote(fd_, pos_, buf, done);)
  pos_ += done;
  TRELAN_FAULT(faults::hook::AfterChange();)
}

// The position stays put, even when the file is cut to before it; added bytes read as zeros.
void CFile::SetLength(uint64_t length) {
  if (fd_ < 0) throw CFileException(CFileException::invalidFile, path_);
  TRELAN_FAULT(if (faults::Stopped()) return;)
  TRELAN_FAULT(if (int32_t cause = faults::hook::Check(faults::Op::SetLength)) throw CFileException(cause, path_);)
  TRELAN_FAULT(faults::hook::BeforeChange(fd_, HostPath(path_));)
  if (ftruncate(fd_, static_cast<off_t>(length)) != 0) Raise(errno);
  TRELAN_FAULT(faults::hook::Resized(fd_, length);)
  TRELAN_FAULT(faults::hook::AfterChange();)
}

uint64_t CFile::GetLength() const {
  if (fd_ < 0) throw CFileException(CFileException::invalidFile, path_);
  struct stat st;
  if (fstat(fd_, &st) != 0) throw MakeError(errno, path_);
  return static_cast<uint64_t>(st.st_size);
}

// fdatasync also writes the file's length when it has changed, but may leave out its times. The
// name of a newly created file is a matter for FlushFolder.
void CFile::Flush() {
  if (fd_ < 0) throw CFileException(CFileException::invalidFile, path_);
  TRELAN_FAULT(if (faults::Stopped()) return;)
  TRELAN_FAULT(if (int32_t cause = faults::hook::Check(faults::Op::Flush)) throw CFileException(cause, path_);)
  TRELAN_FAULT(faults::hook::AfterFlush();)
  TRELAN_FAULT(if (faults::hook::Synced(fd_)) return;)
  if (fdatasync(fd_) != 0) Raise(errno);
}

// Does nothing on a closed file, where the other operations raise. A count of 0 means up to the
// end of the file.
void CFile::StartWriteBack(uint64_t offset, uint64_t count) {
  if (fd_ < 0) return;
  ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
}

std::u16string CFile::GetFileName() const {
  size_t cut = path_.find_last_of(u"/\\");
  return cut == std::u16string::npos ? path_ : path_.substr(cut + 1);
}

// Copying a file onto itself fails with sharingViolation before anything is lost, because this
// object's lock blocks the exclusive one and Open truncates only after locking. A failure further
// on leaves a partial file at path.
void CFile::CopyTo(const std::u16string& path) {
  CFile out;
  CFileException error;
  if (!out.Open(path, modeCreate | modeWrite | shareExclusive, &error)) throw error;
  Seek(0, begin);
  std::vector<char> buf(1 << 16);
  while (uint32_t n = Read(buf.data(), static_cast<uint32_t>(buf.size()))) out.Write(buf.data(), n);
  // Closed explicitly so that a close error raises; the destructor would swallow it.
  out.Flush();
  out.Close();
}

void CFile::Remove(const std::u16string& path) {
  TRELAN_FAULT(if (faults::Stopped()) return;)
  std::string host = HostPath(path);
  TRELAN_FAULT(faults::hook::BeforeUnlink(host);)
  if (::unlink(host.c_str()) != 0) throw MakeError(errno, path);
  TRELAN_FAULT(faults::hook::AfterUnlink();)
  TRELAN_FAULT(faults::hook::AfterChange();)
}

// An existing file at to is replaced in one step, so other openers see either the old or the new
// one.
void CFile::Rename(const std::u16string& from, const std::u16string& to) {
  TRELAN_FAULT(if (faults::Stopped()) return;)
  std::string hostFrom = HostPath(from), hostTo = HostPath(to);
  TRELAN_FAULT(faults::hook::BeforeRename(hostFrom, hostTo);)
  if (::rename(hostFrom.c_str(), hostTo.c_str()) != 0) throw MakeError(errno, from);
  TRELAN_FAULT(faults::hook::AfterRename();)
  TRELAN_FAULT(faults::hook::AfterChange();)
}

void CFile::FlushFolder(const std::u16string& folder) {
  TRELAN_FAULT(if (faults::Stopped()) return;)
  TRELAN_FAULT(if (int32_t cause = faults::hook::Check(faults::Op::Flush)) throw CFileException(cause, folder);)
  std::string host = HostPath(folder);
  TRELAN_FAULT(faults::hook::AfterFlush();)
  TRELAN_FAULT(if (faults::hook::FolderSynced(host)) return;)
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw MakeError(errno, folder);
  int rc = fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw MakeError(err, folder);
}

// lstat looks at a symbolic link itself, so a link whose target is missing still counts as
// existing; the functions below follow links.
bool CFile::Exists(const std::u16string& path) {
  struct stat st;
  return ::lstat(HostPath(path).c_str(), &st) == 0;
}

bool CFile::IsExecutable(const std::u16string& path) {
  struct stat st;
  return ::stat(HostPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

int64_t CFile::LengthOf(const std::u16string& path) {
  struct stat st;
  if (::stat(HostPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

CFile::Stamp CFile::StampOf(const std::u16string& path) {
  Stamp stamp;
  struct stat st;
  if (::stat(HostPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.length = static_cast<int64_t>(st.st_size);
  // This is the change time, which also moves when permissions are altered. 5 s and 7 ns become
  // 5000000007.
  stamp.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  stamp.fileNo = static_cast<uint64_t>(st.st_ino);
  return stamp;
}

}  // namespace trelan
