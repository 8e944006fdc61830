// The settings dialogs and the remark dialog, filled as their operations
// fill them.
#include "data/CfgFiles.h"
#include "sync/TrelanDoc.h"
#include "tools/screens/Screens.h"
#include "ui/FtpDlg.h"
#include "ui/OprDlg.h"
#include "ui/RemarkDlg.h"
#include "ui/SetOrdersDlg.h"

namespace trelan::screens {
namespace {

// The fields are set before InitDialog, as the dialog is shown with what they hold at that point.
TRELAN_SCREEN("operator", [](ScreenEnv&) -> std::unique_ptr<QWidget> {
  auto dlg = std::make_unique<ui::COprDlg>();
  dlg->oprCode = 17;
  dlg->oprName = u"Dragana Živković";
  dlg->nextOrderNo = 1204;
  dlg->InitDialog();
  return dlg;
});

TRELAN_SCREEN("ftp", [](ScreenEnv&) -> std::unique_ptr<QWidget> {
  auto dlg = std::make_unique<ui::CFtpDlg>();
  // A reference to the dialog's own settings: a copy here would leave the dialog unfilled.
  FtpSettings& s = dlg->settings;
  s.address = u"ftp.trelan.example";
  s.user = u"teren17";
  s.password = u"lozinka";
  s.port = 21;
  s.dataFolder = u"baza";
  s.orderFolder = u"narudzbine/teren17";
  dlg->InitDialog();
  return dlg;
});

// Shows the values of theCfg as loaded for this run, so the picture follows the configuration,
// unlike "retention-off" with its fixed values.
TRELAN_SCREEN("retention", [](ScreenEnv&) -> std::unique_ptr<QWidget> {
  auto dlg = std::make_unique<ui::CSetOrdersDlg>();
  const LocalCfgRec& l = theCfg.local;
  dlg->autoDelete = l.autoDelete;
  dlg->keepUnsent = l.keepUnsent;
  dlg->keepUnsentUnit = l.keepUnsentUnit;
  dlg->keepSent = l.keepSent;
  dlg->keepSentUnit = l.keepSentUnit;
  dlg->InitDialog();
  return dlg;
});

// The periods are filled although autoDelete is 0, so the picture shows how the dialog presents
// them when deletion is off.
TRELAN_SCREEN("retention-off", [](ScreenEnv&) -> std::unique_ptr<QWidget> {
  auto dlg = std::make_unique<ui::CSetOrdersDlg>();
  dlg->autoDelete = 0;
  dlg->keepUnsent = 30;
  dlg->keepUnsentUnit = 0;
  dlg->keepSent = 12;
  dlg->keepSentUnit = 1;
  dlg->InitDialog();
  return dlg;
});

// Being static, the document outlives each dialog built on it and is made only when this screen is
// first built, after theCfg has been loaded.
TRELAN_SCREEN("remark", [](ScreenEnv&) -> std::unique_ptr<QWidget> {
  // The document of the tool's folder, open for the whole run.
  static CTrelanDoc doc(theCfg);
  doc.SetRemark(u"Isporuka do 10 časova, ulaz iz dvorišta. Pozvati kupca pre dolaska.");
  auto dlg = std::make_unique<ui::CRemarkDlg>(doc);
  dlg->InitDialog();
  return dlg;
});

}  // namespace
}  // namespace trelan::screens
