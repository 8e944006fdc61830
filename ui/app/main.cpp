// trelan: the order-taking program. It works on its program folder (see
// platform/Folder.h) and has no options beyond --help and --version, which
// it answers without a display.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/TrelanApp.h"

namespace {

constexpr const char* kUsage =
    "usage: trelan [--help] [--version]\n"
    "Opens the order-taking window on the program folder: the folder of the\n"
    "executable when the user owns it and may write it, else the user's data\n"
    "folder ($XDG_DATA_HOME/trelan, by default ~/.local/share/trelan).\n"
    "See trelan(1); trelan-cli(1) does the same work without a window.\n";

// A variable that is set but empty counts as unset. QT_QPA_PLATFORM alone is enough, so a Qt
// platform that needs no X or Wayland server, such as offscreen, gets through.
bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Each branch returns, so only the first argument is ever looked at: "--version x" prints the
  // version and exits with 0, while "x --version" is an unknown option and exits with 2.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("Trelan %s (build %s)\n", TRELAN_VERSION, TRELAN_BUILD);
      return 0;
    }
    std::fprintf(stderr, "trelan: unknown option '%s'\n", argv[i]);
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!HasDisplay()) {
    std::fputs("trelan: no display (DISPLAY and WAYLAND_DISPLAY are unset), so the window cannot open; trelan-cli works without one\n",
               stderr);
    return 1;
  }
  // Reached only without arguments; the window's result becomes the exit status.
  return trelan::ui::RunProgram(argc, argv);
}
