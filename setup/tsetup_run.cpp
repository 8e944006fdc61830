// tsetup-run: plays the device installer's part around TSetup on Linux.
//
//   tsetup-run [--lib PATH] [--from DIR] install FOLDER
//   tsetup-run [--lib PATH] [--from DIR] uninstall FOLDER
//
// Exit status: 0 the installation or removal went on, 1 it was cancelled,
// 2 usage error, library not loadable, or program files not copied.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/tsetup.h"
#include "setup/utf16.h"

namespace {

// The program's own files, as the build folder holds them; one that the
// build folder lacks is skipped.
constexpr const char* kProgramFiles[] = {"trelan", "trelan.svg", "trelan-cli", "trelan-data"};
constexpr const char* kRequiredProgramFile = "trelan-cli";

constexpr int kWentOn = 0;
constexpr int kCancelled = 1;
constexpr int kFailed = 2;

struct Library {
  void* handle = nullptr;
  TSetupInstallInitFn installInit = nullptr;
  TSetupInstallExitFn installExit = nullptr;
  TSetupUninstallInitFn uninstallInit = nullptr;
  TSetupUninstallExitFn uninstallExit = nullptr;
  ~Library() {
    if (handle) dlclose(handle);
  }
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "tsetup-run: %s\n", message.c_str());
  return kFailed;
}

// The folder holding this executable, or "." when it cannot be found.
std::string OwnFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string self(path, static_cast<std::size_t>(n));
  auto slash = self.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : self.substr(0, slash));
}

std::string Join(const std::string& folder, const char* name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Loads the library and all four entry points, or says why not.
bool Load(const std::string& path, Library& lib) {
  lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle) {
    std::fprintf(stderr, "tsetup-run: cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  lib.installInit = reinterpret_cast<TSetupInstallInitFn>(dlsym(lib.handle, "Install_Init"));
  lib.installExit = reinterpret_cast<TSetupInstallExitFn>(dlsym(lib.handle, "Install_Exit"));
  lib.uninstallInit = reinterpret_cast<TSetupUninstallInitFn>(dlsym(lib.handle, "Uninstall_Init"));
  lib.uninstallExit = reinterpret_cast<TSetupUninstallExitFn>(dlsym(lib.handle, "Uninstall_Exit"));
  if (!lib.installInit || !lib.installExit || !lib.uninstallInit || !lib.uninstallExit) {
    std::fprintf(stderr, "tsetup-run: %s lacks the setup entry points\n", path.c_str());
    return false;
  }
  return true;
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Creates folder and its missing parents; true when it exists as a folder afterwards.
bool MakeFolders(const std::string& folder) {
  for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos == folder.size() || folder[pos] == '/') {
      std::string part = folder.substr(0, pos);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies source to target through a temporary file renamed into place, so a
// running copy of the program or a link named like it is replaced, not written through.
bool CopyFile(const std::string& source, const std::string& target) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (fstat(in, &st) != 0) {
    close(in);
    return false;
  }
  std::string temp = target + ".tsetup-tmp";
  unlink(temp.c_str());
  int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool ok = out >= 0;
  char buffer[1 << 16];
  while (ok) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += w;
    }
  }
  close(in);
  if (out >= 0) {
    ok = fchmod(out, st.st_mode & 0777) == 0 && ok;
    ok = close(out) == 0 && ok;
  }
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

int Install(Library& lib, const std::string& folder, const std::u16string& folder16,
            const std::string& from) {
  if (access(Join(from, kRequiredProgramFile).c_str(), R_OK) != 0)
    return Fail("no " + std::string(kRequiredProgramFile) + " in " + from +
                "; build the program first");
  // The installer's first call for a folder that holds no earlier installation.
  if (lib.installInit(nullptr, 1, 0, folder16.c_str()) != TSETUP_INSTALL_INIT_CONTINUE) {
    std::fprintf(stderr, "tsetup-run: installation cancelled\n");
    return kCancelled;
  }
  uint16_t failedFolders = 0, failedFiles = 0;
  if (!MakeFolders(folder)) {
    failedFolders = 1;
    std::fprintf(stderr, "tsetup-run: cannot create %s: %s\n", folder.c_str(), strerror(errno));
  }
  for (const char* name : kProgramFiles) {
    std::string source = Join(from, name);
    if (access(source.c_str(), F_OK) != 0) continue;
    if (failedFolders || !CopyFile(source, Join(folder, name))) {
      ++failedFiles;
      std::fprintf(stderr, "tsetup-run: cannot copy %s into %s\n", name, folder.c_str());
    }
  }
  lib.installExit(nullptr, folder16.c_str(), failedFolders, failedFiles, 0, 0, 0);
  return failedFolders || failedFiles ? kFailed : kWentOn;
}

int Uninstall(Library& lib, const std::string& folder, const std::u16string& folder16) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Fail("no installation folder " + folder);
  if (lib.uninstallInit(nullptr, folder16.c_str()) != TSETUP_UNINSTALL_INIT_CONTINUE) {
    std::fprintf(stderr, "tsetup-run: removal cancelled\n");
    return kCancelled;
  }
  for (const char* name : kProgramFiles) {
    std::string path = Join(folder, name);
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      std::fprintf(stderr, "tsetup-run: cannot remove %s: %s\n", path.c_str(), strerror(errno));
  }
  lib.uninstallExit(nullptr);
  return kWentOn;
}

constexpr const char* kUsageText =
    "usage: tsetup-run [--lib PATH] [--from DIR] install FOLDER\n"
    "       tsetup-run [--lib PATH] [--from DIR] uninstall FOLDER\n"
    "       tsetup-run --help | --version\n";

int Usage() {
  std::fputs(kUsageText, stderr);
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string own = OwnFolder();
  std::string libPath = Join(own, "libTSetup.so");
  std::string from = own;
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsageText, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("tsetup-run: Trelan %s (build %s)\n", TRELAN_VERSION, TRELAN_BUILD);
      return 0;
    }
    if ((arg == "--lib" || arg == "--from") && i + 1 < argc) {
      (arg == "--lib" ? libPath : from) = argv[++i];
    } else if (arg.starts_with("--")) {
      return Usage();
    } else {
      args.push_back(arg);
    }
  }
  if (args.size() != 2 || (args[0] != "install" && args[0] != "uninstall") || args[1].empty())
    return Usage();

  const std::string folder(args[1]);
  std::optional<std::u16string> folder16 = tsetup::Utf8ToUtf16(folder);
  if (!folder16) return Fail("folder name is not valid UTF-8: " + folder);
  // Installing over the build folder would copy files onto themselves, and
  // removing from it would delete the build's own program.
  if (SameFolder(folder, from)) return Fail("refusing to use the program's own folder " + folder);

  Library lib;
  if (!Load(libPath, lib)) return kFailed;
  return args[0] == "install" ? Install(lib, folder, *folder16, from)
                              : Uninstall(lib, folder, *folder16);
}
