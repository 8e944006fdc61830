// Message boxes, the wait cursor, sleeping and progress reports. The program
// window, the command-line tools and the tests each install their own.
#pragma once

#include <cstdint>
#include <string>

namespace trelan {

enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { None, Exclamation, Question, Information };
enum class MsgResult { Ok, Yes, No };

// One step of a long operation, for a progress bar or a progress line.
struct Progress {
  std::u16string what;     // e.g. the archive being fetched
  int step = 0;            // 1-based step, 0 when not counted
  int steps = 0;           // number of steps, 0 when unknown
  int64_t bytes = 0;       // bytes done within the step
  int64_t totalBytes = 0;  // bytes of the step, 0 when unknown
};

class UiServices {
public:
  virtual ~UiServices() = default;
  virtual MsgResult MessageBox(const std::u16string& text, const std::u16string& caption,
                               MsgButtons buttons, MsgIcon icon) = 0;
  virtual void BeginWaitCursor() {}
  virtual void EndWaitCursor() {}
  virtual void Sleep(int milliseconds);
  virtual void ReportProgress(const Progress& progress) {}
};

// The installed services; a console stand-in (stderr, answers No) until one is installed.
UiServices& Ui();
// Installs services (nullptr restores the console stand-in); returns the previous ones.
UiServices* InstallUi(UiServices* ui);

// The program's caption for its message boxes.
extern const char16_t kAppCaption[];

// Shorthand for a message box with the program's caption.
MsgResult ShowMessage(const std::u16string& text, MsgButtons buttons = MsgButtons::Ok,
                      MsgIcon icon = MsgIcon::None);

// Shows the wait cursor for the lifetime of the object.
class CWaitCursor {
public:
  CWaitCursor() { Ui().BeginWaitCursor(); }
  ~CWaitCursor() { if (active_) Ui().EndWaitCursor(); }
  void Restore() { if (active_) { Ui().EndWaitCursor(); active_ = false; } }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
  bool active_ = true;
};

}  // namespace trelan
