#include "sync/ZipExtract.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "platform/Folder.h"
#include "platform/Text.h"

namespace trelan {
namespace {

// General-purpose flag bit 11: the entry name is UTF-8; otherwise it is in
// the device's 8-bit code page.
constexpr unsigned long kUtf8NameFlag = 0x800;
constexpr int kChunk = 1 << 20;

bool IsLink(const unz_file_info64& info) {
  unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
  return (mode & S_IFMT) == S_IFLNK;
}

// Writes the current entry into a fresh temporary file beside hostTarget and
// renames it over the target. False (and no trace left) on any failure.
bool WriteEntry(unzFile zip, const std::string& hostTarget, bool ownerOnly) {
  size_t slash = hostTarget.find_last_of('/');
  std::string tmp = hostTarget.substr(0, slash + 1) + ".unzip-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, ownerOnly ? 0600 : 0644) == 0 && unzOpenCurrentFile(zip) == UNZ_OK;
  if (ok) {
    std::vector<char> buf(kChunk);
    off_t written = 0;
    for (;;) {
      int n = unzReadCurrentFile(zip, buf.data(), kChunk);
      if (n < 0) { ok = false; break; }
      if (n == 0) break;
      for (int done = 0; done < n;) {
        ssize_t w = ::write(fd, buf.data() + done, n - done);
        if (w <= 0) { ok = false; break; }
        done += static_cast<int>(w);
      }
      if (!ok) break;
      // Starts the chunk on its way to the disk while the next one is
      // inflated, so that the fdatasync below has little left to wait for.
      // It only starts the writing; what reaches the disk before the rename
      // is still the fdatasync's to ensure.
      ::sync_file_range(fd, written, n, SYNC_FILE_RANGE_WRITE);
      written += n;
    }
    // Reports a CRC mismatch of an entry read to its end.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  }
  // The data reaches the disk before the name does, so that after a crash
  // the target holds either its old or its complete new contents.
  if (ok && ::fdatasync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), hostTarget.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

bool IsSafeEntryName(std::string_view name) {
  if (name.empty() || name[0] == '/') return false;
  if (name.find('\\') != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

namespace {

// Whether entry name names the file `file` of the target folder: "./" and
// "//" lead nowhere else, and letter case does not count.
bool NamesFile(std::u16string_view name, std::u16string_view file) {
  for (;;) {
    if (name.starts_with(u"./")) name.remove_prefix(2);
    else if (name.starts_with(u"/")) name.remove_prefix(1);
    else break;
  }
  if (name.size() != file.size()) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  for (size_t i = 0; i < name.size(); ++i)
    if (lower(name[i]) != lower(file[i])) return false;
  return true;
}

}  // namespace

bool IsDeviceOwnedName(std::u16string_view name) {
  static const char16_t* const kOwned[] = {u"Local.cfg", u"Nard.dat", u"Nard.idx", u"Items.dat",
                                           u"Items.idx", u"Rem.dat", u"Rem.tmp"};
  for (std::u16string_view owned : kOwned)
    if (NamesFile(name, owned)) return true;
  return false;
}

ExtractResult ExtractZip(const std::u16string& archivePath, const std::u16string& folder,
                         const std::vector<std::u16string>& heldOpen) {
  ExtractResult r;
  std::set<std::string> renamedIn;
  unzFile zip = unzOpen64(HostPath(archivePath).c_str());
  if (!zip) return r;
  for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char rawName[1024];
    if (unzGetCurrentFileInfo64(zip, &info, rawName, sizeof rawName, nullptr, 0, nullptr, 0) != UNZ_OK) {
      ++r.failed;
      continue;
    }
    // A name cut by the buffer, or one with a zero byte inside, is not the
    // name the entry would be written under.
    if (info.size_filename >= sizeof rawName || std::strlen(rawName) != info.size_filename ||
        !IsSafeEntryName(rawName) || IsLink(info)) {
      ++r.refused;
      continue;
    }
    std::string raw(rawName, info.size_filename);
    std::u16string name = (info.flag & kUtf8NameFlag) ? Utf8ToWide(raw)
                                                      : AnsiToWide(raw);
    if (name.empty()) {
      ++r.refused;
      continue;
    }
    std::u16string target = folder + name;
    struct stat existing;
    bool held = false;
    for (const std::u16string& file : heldOpen) held = held || NamesFile(name, file);
    if (IsDeviceOwnedName(name) || held ||
        (::stat(HostPath(target).c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
         (existing.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)) {
      ++r.refused;
      continue;
    }
    if (name.back() == u'/') {
      if (MakeFolders(target)) ++r.extracted;
      else ++r.failed;
      continue;
    }
    size_t slash = target.find_last_of(u'/');
    if (slash != std::u16string::npos && slash + 1 > folder.size() &&
        !MakeFolders(target.substr(0, slash))) {
      ++r.failed;
      continue;
    }
    bool ownerOnly = false;
    std::string hostTarget = HostPath(target);
    if (WriteEntry(zip, hostTarget, ownerOnly)) {
      ++r.extracted;
      renamedIn.insert(hostTarget.substr(0, hostTarget.find_last_of('/') + 1));
    } else {
      ++r.failed;
    }
  }
  unzClose(zip);
  // The renames themselves reach the disk with their folders.
  for (const std::string& dir : renamedIn) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
  return r;
}

}  // namespace trelan
