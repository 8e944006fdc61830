#include "ui/Transfer.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "ui/FocusKeeper.h"
#include "ui/WindowUi.h"

namespace trelan::ui {

// What the worker and the window's thread share: only through the atomics
// and under the mutex, never through the event queue.
struct TransferState {
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  std::mutex mutex;
  // Under mutex:
  Progress latest;        // the last progress report
  bool fresh = false;     // not shown yet
  // A box the worker asks for and waits on (cv) until it is answered.
  std::condition_variable answered;
  bool boxAsked = false;
  bool boxAnswered = false;
  std::u16string boxText, boxCaption;
  MsgButtons boxButtons = MsgButtons::Ok;
  MsgIcon boxIcon = MsgIcon::None;
  MsgResult boxAnswer = MsgResult::Ok;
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

// The worker's services: progress and boxes are left in the shared state
// for the window's thread, which looks at it every kPollMs; "Otkaži" is the
// shared flag.
class WorkerUi : public UiServices {
public:
  explicit WorkerUi(TransferState& state) : state_(state) {}

  MsgResult MessageBox(const std::u16string& text, const std::u16string& caption, MsgButtons buttons,
                       MsgIcon icon) override {
    std::unique_lock<std::mutex> lock(state_.mutex);
    state_.boxText = text;
    state_.boxCaption = caption;
    state_.boxButtons = buttons;
    state_.boxIcon = icon;
    state_.boxAnswered = false;
    state_.boxAsked = true;
    state_.answered.wait(lock, [this] { return state_.boxAnswered; });
    return state_.boxAnswer;
  }
  bool CancelRequested() override { return state_.cancel.load(); }
  void ReportProgress(const Progress& progress) override {
    std::lock_guard<std::mutex> lock(state_.mutex);
    state_.latest = progress;
    state_.fresh = true;
  }

private:
  TransferState& state_;
};

constexpr int kPollMs = 20;

}  // namespace

CTransferDlg::CTransferDlg(std::shared_ptr<TransferState> state, QWidget* parent)
    : CDialog(IDD_TRANSFER, parent), state_(std::move(state)) {}

CTransferDlg::CTransferDlg(QWidget* parent) : CTransferDlg(std::make_shared<TransferState>(), parent) {}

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
  WorkerUi workerUi(*state);
  // The window's side: shows what the worker left, answers its boxes, and
  // ends the loop once the work is done.
  auto look = [&] {
    Progress progress;
    bool fresh = false, box = false;
    std::u16string text, caption;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      std::swap(fresh, state->fresh);
      if (fresh) progress = state->latest;
      // Taken once: the box's own event loop runs this again meanwhile.
      std::swap(box, state->boxAsked);
      if (box) {
        text = state->boxText;
        caption = state->boxCaption;
        buttons = state->boxButtons;
        icon = state->boxIcon;
      }
    }
    if (fresh) {
      dialog.ShowProgress(progress);
      Ui().ReportProgress(progress);
    }
    if (box) {
      const MsgResult answer = Ui().MessageBox(text, caption, buttons, icon);
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->boxAnswer = answer;
        state->boxAnswered = true;
      }
      state->answered.notify_all();
    }
    if (state->done.load()) loop.quit();
  };
  QTimer poll;
  poll.setInterval(kPollMs);
  QObject::connect(&poll, &QTimer::timeout, look);
  std::thread worker([&] {
    InstallThreadUi(&workerUi);
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    InstallThreadUi(nullptr);
    state->done.store(true);
  });
  poll.start();
  loop.exec();
  poll.stop();
  worker.join();
  look();  // the last progress report

  Shown() = nullptr;
  dialog.hide();
  if (overridden) QApplication::restoreOverrideCursor();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace trelan::ui
