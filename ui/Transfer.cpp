#include "ui/Transfer.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "ui/FocusKeeper.h"
#include "ui/WindowUi.h"

namespace trelan::ui {

struct TransferState {
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  Progress latest;       // under mutex
  bool posted = false;   // under mutex: an update is on its way to the window
};

namespace {

QPointer<CTransferDlg>& Shown() {
  static QPointer<CTransferDlg> shown;
  return shown;
}

QString ProgressText(const Progress& p) {
  QString text = QString::fromStdU16String(p.what);
  if (p.steps > 0) text += QStringLiteral(" (%1/%2)").arg(p.step).arg(p.steps);
  if (p.totalBytes > 0) text += QStringLiteral("\n%1 %").arg(p.bytes * 100 / p.totalBytes);
  return text;
}

// The worker's services: progress goes to the progress window (and to the
// window thread's services), "Otkaži" is the shared flag, a box is shown by
// the window's thread while the worker waits for the answer.
class WorkerUi : public UiServices {
public:
  WorkerUi(std::shared_ptr<TransferState> state, CTransferDlg* dialog) : state_(std::move(state)), dialog_(dialog) {}

  MsgResult MessageBox(const std::u16string& text, const std::u16string& caption, MsgButtons buttons,
                       MsgIcon icon) override {
    MsgResult answer = MsgResult::Ok;
    QMetaObject::invokeMethod(
        dialog_, [&] { answer = Ui().MessageBox(text, caption, buttons, icon); }, Qt::BlockingQueuedConnection);
    return answer;
  }
  bool CancelRequested() override { return state_->cancel.load(); }
  void ReportProgress(const Progress& progress) override {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->latest = progress;
      if (state_->posted) return;  // the update on its way shows this one
      state_->posted = true;
    }
    std::shared_ptr<TransferState> state = state_;
    CTransferDlg* dialog = dialog_;
    QMetaObject::invokeMethod(
        dialog_,
        [state, dialog] {
          Progress p;
          {
            std::lock_guard<std::mutex> lock(state->mutex);
            p = state->latest;
            state->posted = false;
          }
          dialog->ShowProgress(p);
          Ui().ReportProgress(p);
        },
        Qt::QueuedConnection);
  }

private:
  std::shared_ptr<TransferState> state_;
  CTransferDlg* dialog_;
};

}  // namespace

CTransferDlg::CTransferDlg(std::shared_ptr<TransferState> state, QWidget* parent)
    : CDialog(IDD_TRANSFER, parent), state_(std::move(state)) {}

CTransferDlg::~CTransferDlg() = default;

CTransferDlg* CTransferDlg::Current() { return Shown(); }

void CTransferDlg::ShowProgress(const Progress& progress) {
  if (state_->cancel.load()) return;  // "Otkazivanje…" stays
  if (QLabel* step = Static(IDC_TRANSFER_STEP)) step->setText(ProgressText(progress));
}

bool CTransferDlg::CancelAsked() const { return state_->cancel.load(); }

void CTransferDlg::OnCancel() {
  // The work stops at its next look at the flag (a tenth of a second at
  // most while it waits on the network); the window closes when it has.
  state_->cancel.store(true);
  if (QLabel* step = Static(IDC_TRANSFER_STEP)) step->setText(QStringLiteral("Otkazivanje…"));
  if (QPushButton* button = Button(IDCANCEL)) button->setEnabled(false);
}

WindowTransferRunner::WindowTransferRunner() : previous_(InstallTransferRunner(this)) {}

WindowTransferRunner::~WindowTransferRunner() { InstallTransferRunner(previous_); }

void WindowTransferRunner::Run(const std::function<void()>& work) {
  if (!qApp || QThread::currentThread() != qApp->thread() || Shown()) {
    work();
    return;
  }
  FocusKeeper keep;
  auto state = std::make_shared<TransferState>();
  CTransferDlg dialog(state, ActiveOwner());
  dialog.InitDialog();
  dialog.setWindowModality(Qt::ApplicationModal);
  Shown() = &dialog;
  // The wait cursor of the operation would hide that the window answers.
  const bool overridden = QApplication::overrideCursor() != nullptr;
  if (overridden) QApplication::setOverrideCursor(Qt::ArrowCursor);
  dialog.show();
  dialog.activateWindow();

  QEventLoop loop;
  std::exception_ptr failure;
  WorkerUi workerUi(state, &dialog);
  std::thread worker([&] {
    InstallThreadUi(&workerUi);
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    InstallThreadUi(nullptr);
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  // The last progress report still on its way.
  QCoreApplication::sendPostedEvents(&dialog, QEvent::MetaCall);

  Shown() = nullptr;
  dialog.hide();
  if (overridden) QApplication::restoreOverrideCursor();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace trelan::ui
