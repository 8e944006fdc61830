// Network work in the window: a worker thread runs it while the progress
// window shows its step with "Otkaži" and stays modal over the program, so
// that the window keeps painting and no other command can start.
//
// Who owns what while a transfer runs:
// - the window's thread owns every widget, the document with its tables and
//   the configuration; it runs the operation (SendOrder, DownloadData, the
//   FTP test) up to the transfer and after it, and the progress window's
//   event loop meanwhile;
// - the worker owns the transfer's FtpSession and the device file being
//   sent or fetched, and reads the copies of the settings that the
//   operation made for it; it reaches the window only through its
//   UiServices, which leave the progress and any box in a shared state
//   that the window's thread looks at every 20 ms (a box is shown there
//   while the worker waits for the answer);
// - the cancel and done flags are atomic, the rest of the shared state is
//   under a mutex; nothing crosses through the event queue.
// The worker starts after the copies are made and is joined before the
// operation goes on, so nothing is touched by both threads at once.
#pragma once

#include <memory>

#include "platform/Ui.h"
#include "ui/Dialog.h"

namespace trelan::ui {

struct TransferState;

// The progress window of one transfer: the step ("Povezivanje…", "Slanje
// narudžbine…", the archive with its share done) and "Otkaži". "Otkaži" and
// Escape ask the work to stop; the window stays until the work has ended.
class CTransferDlg : public CDialog {
  Q_OBJECT
public:
  CTransferDlg(std::shared_ptr<TransferState> state, QWidget* parent);
  // A progress window of its own, without a transfer behind it (to show
  // what it looks like).
  explicit CTransferDlg(QWidget* parent = nullptr);
  ~CTransferDlg() override;

  // The progress window shown now; nullptr when no transfer runs.
  static CTransferDlg* Current();

  void ShowProgress(const Progress& progress);
  bool CancelAsked() const;

protected:
  void OnCancel() override;

private:
  std::shared_ptr<TransferState> state_;
};

// The window's runner, installed for its lifetime (InstallTransferRunner).
// Run on the window's thread: the work on a worker as above; an exception
// of the work is raised again here. Run on any other thread: the work runs
// where it is.
class WindowTransferRunner : public TransferRunner {
public:
  WindowTransferRunner();
  ~WindowTransferRunner() override;
  WindowTransferRunner(const WindowTransferRunner&) = delete;
  WindowTransferRunner& operator=(const WindowTransferRunner&) = delete;

  void Run(const std::function<void()>& work) override;

private:
  TransferRunner* previous_;
};

}  // namespace trelan::ui
