#include "platform/Ui.h"

#include <time.h>

#include <cstdio>

#include "platform/Text.h"

namespace trelan {

const char16_t kAppCaption[] = u"Trelan";

void UiServices::Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  struct timespec ts{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // A signal cuts nanosleep short and leaves the remaining time in ts, which the next turn sleeps.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

namespace {

// Until a front end installs its own: texts go to stderr, questions get No.
class ConsoleUi : public UiServices {
public:
  MsgResult MessageBox(const std::u16string& text, const std::u16string& /*caption*/, MsgButtons buttons,
                       MsgIcon /*icon*/) override {
    std::fprintf(stderr, "%s\n", WideToUtf8(text).c_str());
    return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
  }
};

ConsoleUi& Console() {
  static ConsoleUi ui;
  return ui;
}

UiServices*& Installed() {
  static UiServices* ui = nullptr;
  return ui;
}

thread_local UiServices* threadUi = nullptr;

}  // namespace

UiServices& Ui() {
  if (threadUi) return *threadUi;
  return Installed() ? *Installed() : Console();
}

namespace {

TransferRunner*& InstalledRunner() {
  static TransferRunner* runner = nullptr;
  return runner;
}

}  // namespace

TransferRunner* InstallTransferRunner(TransferRunner* runner) {
  TransferRunner* old = InstalledRunner();
  InstalledRunner() = runner;
  return old;
}

void RunTransfer(const std::function<void()>& work) {
  if (TransferRunner* runner = InstalledRunner()) runner->Run(work);
  else work();
}

UiServices* InstallThreadUi(UiServices* ui) {
  UiServices* old = threadUi;
  threadUi = ui;
  return old;
}

UiServices* InstallUi(UiServices* ui) {
  UiServices* old = Installed();
  Installed() = ui;
  return old;
}

MsgResult ShowMessage(const std::u16string& text, MsgButtons buttons, MsgIcon icon) {
  return Ui().MessageBox(text, kAppCaption, buttons, icon);
}

}  // namespace trelan
