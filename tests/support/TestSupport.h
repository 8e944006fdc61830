// Test support: a scripted message-box service that records every text it
// shows and answers from a script, a fake clock that sleeping advances, and
// scratch program folders.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/Ui.h"

namespace trelan::test {

struct ShownMessage {
  std::u16string text;
  std::u16string caption;
  MsgButtons buttons;
  MsgIcon icon;
};

// Installed for its lifetime. Questions take the next scripted answer (No
// when the script is empty); sleeping advances the fake clock, which is
// installed too and starts at kStartTime.
class ScriptedUi : public UiServices {
public:
  static constexpr int64_t kStartTime = 1700000000;  // 2023-11-14 22:13:20 UTC

  ScriptedUi();
  ~ScriptedUi() override;

  MsgResult MessageBox(const std::u16string& text, const std::u16string& caption, MsgButtons buttons,
                       MsgIcon icon) override;
  void BeginWaitCursor() override { ++waitDepth; ++waitBegins; }
  void EndWaitCursor() override { --waitDepth; }
  void Sleep(int milliseconds) override;
  void ReportProgress(const Progress& p) override { progress.push_back(p); }

  void Answer(MsgResult r) { answers.push_back(r); }
  // The texts shown so far, as UTF-8.
  std::vector<std::string> Texts() const;

  std::vector<ShownMessage> shown;
  std::deque<MsgResult> answers;
  std::vector<Progress> progress;
  int64_t now = kStartTime;
  int64_t sleptMs = 0;
  int waitDepth = 0;
  int waitBegins = 0;

private:
  UiServices* previous_;
};

// A fresh folder under the build's scratch area, removed at the end; it is
// made the program folder while the object lives.
class ScratchFolder {
public:
  explicit ScratchFolder(bool makeProgramFolder = true);
  ~ScratchFolder();
  const std::string& path() const { return path_; }  // ends in '/'
  std::u16string wpath() const;
  std::string File(const std::string& name) const { return path_ + name; }

private:
  std::string path_;
  bool programFolder_;
};

// Whole-file helpers.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
int64_t FileSize(const std::string& path);

// Runs a shell command, returning its exit status; output goes to *out.
int RunCommand(const std::string& command, std::string* out = nullptr);

// UTF-8 helper for assertions.
std::string U8(const std::u16string& s);

}  // namespace trelan::test
