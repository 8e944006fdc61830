/*
 * Decides which folder the program works in and offers the folder helpers that need the host's
 * calls. DefaultProgramFolder takes the override first, then asks ChooseProgramFolder to pick
 * between the executable's folder and UserDataFolder, and creates the latter when it is picked.
 * The detected folders are worked out once per process, while the override is looked at on each
 * call and so wins even after they are cached.
 */
#include "platform/Folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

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
    // readlink adds no terminator, so the length n bounds the text; on failure the path stays
    // empty and the root folder results.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path = n > 0 ? std::string(buf, n) : std::string();
    size_t cut = path.find_last_of('/');
    // A path without a separator gives the root folder.
    std::u16string f = cut == std::string::npos ? u"/" : Utf8ToWide(path.substr(0, cut + 1));
    return f;
  }();
  return folder;
}

std::u16string UserDataFolder() {
  std::string base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as it would depend on the current directory.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd* pw = getpwuid(geteuid());
      home = pw ? pw->pw_dir : nullptr;
    }
    // Tested again because the password entry may be missing or hold no absolute path either.
    if (!home || home[0] != '/') return {};
    base = std::string(home) + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return Utf8ToWide(base + "/trelan/");
}

std::u16string ChooseProgramFolder(const std::u16string& exeFolder) {
  const std::string path = HostPath(exeFolder);
  struct stat st;
  // The last test is on the path's text and matches only at its start: /usr/bin/ is refused,
  // /home/usr/ is not.
  const bool portable = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                        (st.st_mode & S_IWUSR) != 0 && path.rfind("/usr/", 0) != 0;
  if (portable) return exeFolder;
  std::u16string data = UserDataFolder();
  return data.empty() ? exeFolder : data;
}

std::u16string DefaultProgramFolder() {
  if (!Override().empty()) return Override();
  static const std::u16string folder = [] {
    const std::u16string exe = ExecutableFolder();
    const std::u16string chosen = ChooseProgramFolder(exe);
    if (chosen == exe) return exe;
    // The user's data folder holds the FTP password: only its owner enters.
    std::string host = HostPath(chosen);
    // Without its trailing separator the path lets lstat below see a link itself, and find_last_of
    // find the parent.
    host.pop_back();
    const size_t cut = host.find_last_of('/');
    if (cut != std::string::npos && cut > 0) MakeFolders(Utf8ToWide(host.substr(0, cut)));
    // Made apart from its parents, since MakeFolders would give it mode 0755.
    if (mkdir(host.c_str(), 0700) != 0 && errno != EEXIST) return exe;
    struct stat st;
    // EEXIST also comes from a file or a link of that name; either falls back to the executable's
    // folder.
    if (lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return exe;
    return chosen;
  }();
  return folder;
}

void SetProgramFolderOverride(const std::u16string& folder) {
  std::u16string f = folder;
  // Empty must stay empty: a lone separator would count as an override naming the root.
  if (!f.empty() && f.back() != kPathSeparator) f.push_back(kPathSeparator);
  Override() = f;
}

std::string HostPath(const std::u16string& path) { return WideToUtf8(path); }

bool MakeFolders(const std::u16string& path) {
  std::string p = HostPath(path);
  if (p.empty()) return false;
  // Starts at 1 to skip the leading separator: /a/b makes /a, then /a/b.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  // mkdir reports EEXIST for a plain file too, so the end result is checked.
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
