/*
 * Gives tests control over the parts of the program that reach the user, the time and the disk.
 * ScriptedUi puts itself in place as both message service and clock, so a Sleep moves the very
 * time the program reads. ScratchFolder takes over the program folder in the same way. Both
 * settings are process-wide and are undone by the destructors, so the scopes of such objects must
 * nest.
 */
#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Clock.h"
#include "platform/Folder.h"
#include "platform/Text.h"

namespace trelan::test {

ScriptedUi::ScriptedUi() {
  previous_ = InstallUi(this);
  // The clock reads now at each call, so a test may also set now directly.
  SetClock([this] { return now; });
}

ScriptedUi::~ScriptedUi() {
  SetClock(nullptr);
  InstallUi(previous_);
}

MsgResult ScriptedUi::MessageBox(const std::u16string& text, const std::u16string& caption,
                                 MsgButtons buttons, MsgIcon icon) {
  shown.push_back({text, caption, buttons, icon});
  if (buttons == MsgButtons::Ok) return MsgResult::Ok;
  if (answers.empty()) return MsgResult::No;
  MsgResult r = answers.front();
  answers.pop_front();
  return r;
}

void ScriptedUi::Sleep(int milliseconds) {
  sleptMs += milliseconds;
  // Only whole seconds count: Sleep(2500) adds 2 to now but 2500 to sleptMs, and Sleep(500) leaves
  // now unchanged.
  now += milliseconds / 1000;
}

std::vector<std::string> ScriptedUi::Texts() const {
  std::vector<std::string> out;
  for (const auto& m : shown) out.push_back(WideToUtf8(m.text));
  return out;
}

ScratchFolder::ScratchFolder(bool makeProgramFolder) : programFolder_(makeProgramFolder) {
  std::string base = std::string(TRELAN_BINARY_DIR) + "/scratch";
  std::filesystem::create_directories(base);
  std::string templ = base + "/t-XXXXXX";
  char* made = mkdtemp(templ.data());
  if (!made) std::abort();
  path_ = std::string(made) + "/";
  if (programFolder_) SetProgramFolderOverride(Utf8ToWide(path_));
}

ScratchFolder::~ScratchFolder() {
  if (programFolder_) SetProgramFolderOverride(u"");
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::u16string ScratchFolder::wpath() const { return Utf8ToWide(path_); }

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link exists here even when its target does not.
  return lstat(path.c_str(), &st) == 0;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int RunCommand(const std::string& command, std::string* out) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = pclose(p);
  if (out) *out = text;
  // A command ended by a signal has no exit status and gives -1, like a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string U8(const std::u16string& s) { return WideToUtf8(s); }

}  // namespace trelan::test
