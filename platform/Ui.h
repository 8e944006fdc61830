// Message boxes, the wait cursor, sleeping and progress reports. The program
// window, the command-line tools and the tests each install their own.
#pragma once

#include <cstdint>
#include <functional>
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
  virtual void ReportProgress(const Progress& /*progress*/) {}
  // True once the operator asked to stop the running operation ("Otkaži");
  // long operations ask between their steps and while they wait.
  virtual bool CancelRequested() { return false; }
};

// The installed services; a console stand-in (stderr, answers No) until one is installed.
UiServices& Ui();
// Installs services (nullptr restores the console stand-in); returns the previous ones.
UiServices* InstallUi(UiServices* ui);
// Installs services for the calling thread only (nullptr: the thread uses
// the process's again); returns the thread's previous ones. A worker thread
// that runs an operation for the window installs services that hand every
// box over to the window's thread.
UiServices* InstallThreadUi(UiServices* ui);

// How network work runs: where it is called (the command-line tools, the
// default), or, in the window, on a worker thread while the window shows the
// progress with "Otkaži" and stays modal over it. The work must touch no
// table, no configuration and no window: it gets copies of what it needs and
// reports through Ui(), which on the worker is the window's stand-in
// (progress and "Otkaži" only). An exception of the work leaves Run on the
// calling thread.
class TransferRunner {
public:
  virtual ~TransferRunner() = default;
  virtual void Run(const std::function<void()>& work) = 0;
};
// Installs a runner (nullptr: the work runs where it is called); returns the
// previous one.
TransferRunner* InstallTransferRunner(TransferRunner* runner);
// Runs the work through the installed runner.
void RunTransfer(const std::function<void()>& work);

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
