/*
 * Finds the folder the program runs from, creates folders and measures free disk space; HostPath
 * turns the UTF-16 paths into UTF-8 for the system calls. ExecutableFolder looks at the override
 * on every call, and otherwise returns a result worked out once and kept. The override is shared
 * without a lock, so it has to be set before other threads ask for the folder.
 */
#include "platform/Folder.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/Text.h"

#ifdef TRELAN_FAULT_INJECTION
#include "platform/Faults.h"
#endif

namespace trelan {
namespace {
std::u16string& Override() {
  static std::u16string folder;
  return folder;
}
}  // namespace

std::u16string ExecutableFolder() {
  if (!Override().empty()) return Override();
  static const std::u16string folder = [] {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the length it returns bounds the text.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path = n > 0 ? std::string(buf, n) : std::string();
    size_t cut = path.find_last_of('/');
    // A path without a separator gives the root folder.
    std::u16string f = cut == std::string::npos ? u"/" : Utf8ToWide(path.substr(0, cut + 1));
    return f;
  }();
  return folder;
}

void SetProgramFolderOverride(const std::u16string& folder) {
  std::u16string f = folder;
  if (!f.empty() && f.back() != kPathSeparator) f.push_back(kPathSeparator);
  Override() = f;
}

std::string HostPath(const std::u16string& path) { return WideToUtf8(path); }

bool MakeFolders(const std::u16string& path) {
  std::string p = HostPath(path);
  if (p.empty()) return false;
  // Starts at 1 so that a leading slash yields no empty part: "/a/b" makes "/a" at i = 2 and
  // "/a/b" at i = 4.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  // EEXIST also comes back for a plain file, so this check has to prove a folder.
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FreeSpace(const std::u16string& path) {
  struct statvfs vfs;
  int64_t bytes = -1;
  if (statvfs(HostPath(path).c_str(), &vfs) == 0)
    bytes = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
#ifdef TRELAN_FAULT_INJECTION
  bytes = faults::hook::FreeSpace(bytes);
#endif
  return bytes;
}

}  // namespace trelan
