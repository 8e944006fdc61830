// The progress window of a transfer, as a download shows it: the archive,
// its place among the archives fetched, and the share done.
#include "platform/Ui.h"
#include "tools/screens/Screens.h"
#include "ui/Transfer.h"

namespace trelan::screens {
namespace {

TRELAN_SCREEN("transfer", [](ScreenEnv&) -> std::unique_ptr<QWidget> {
  auto dlg = std::make_unique<ui::CTransferDlg>();
  dlg->InitDialog();
  Progress p;
  p.what = u"ppc01003.zip";
  p.step = 2;
  p.steps = 3;
  p.bytes = 45 * 1024;
  p.totalBytes = 100 * 1024;
  dlg->ShowProgress(p);
  return dlg;
});

}  // namespace
}  // namespace trelan::screens
