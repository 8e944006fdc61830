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

TRELAN_SCREEN("operator", [](ScreenEnv&) -> std::unique_ptr<QWidget> {
  auto dlg = std::make_unique<ui::COprDlg>();
  dlg->m_oprCode = 17;
  dlg->m_oprName = u"Dragana Živković";
  dlg->m_nextOrderNo = 1204;
  dlg->InitDialog();
  return dlg;
});

TRELAN_SCREEN("ftp", [](ScreenEnv&) -> std::unique_ptr<QWidget> {
  auto dlg = std::make_unique<ui::CFtpDlg>();
  dlg->m_address = u"ftp.trelan.example";
  dlg->m_user = u"teren17";
  dlg->m_password = u"lozinka";
  dlg->m_port = 21;
  dlg->m_dataFolder = u"baza";
  dlg->m_orderFolder = u"narudzbine/teren17";
  dlg->InitDialog();
  return dlg;
});

TRELAN_SCREEN("retention", [](ScreenEnv&) -> std::unique_ptr<QWidget> {
  auto dlg = std::make_unique<ui::CSetOrdersDlg>();
  const LocalCfgRec& l = theCfg.local;
  dlg->m_autoDelete = l.autoDelete;
  dlg->m_keepUnsent = l.keepUnsent;
  dlg->m_keepUnsentUnit = l.keepUnsentUnit;
  dlg->m_keepSent = l.keepSent;
  dlg->m_keepSentUnit = l.keepSentUnit;
  dlg->InitDialog();
  return dlg;
});

TRELAN_SCREEN("retention-off", [](ScreenEnv&) -> std::unique_ptr<QWidget> {
  auto dlg = std::make_unique<ui::CSetOrdersDlg>();
  dlg->m_autoDelete = 0;
  dlg->m_keepUnsent = 30;
  dlg->m_keepUnsentUnit = 0;
  dlg->m_keepSent = 12;
  dlg->m_keepSentUnit = 1;
  dlg->InitDialog();
  return dlg;
});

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
