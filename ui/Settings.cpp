#include "ui/Settings.h"

#include "data/CfgFiles.h"
#include "ui/FtpDlg.h"
#include "ui/OprDlg.h"
#include "ui/SetOrdersDlg.h"
#include "ui/WindowUi.h"

namespace trelan::ui {

bool EditOperator(CfgFiles& cfg, QWidget* parent) {
  LocalCfgRec& l = cfg.local;
  COprDlg dlg(parent ? parent : ActiveOwner());
  dlg.m_oprCode = l.oprCode;
  dlg.m_oprName = FieldText(l.oprName);
  dlg.m_nextOrderNo = l.nextOrderNo;
  if (dlg.DoModal() != IDOK) return false;
  l.oprCode = dlg.m_oprCode;
  SetFieldText(l.oprName, dlg.m_oprName);
  l.nextOrderNo = dlg.m_nextOrderNo;
  cfg.SaveLocal();
  return true;
}

bool EditFtp(CfgFiles& cfg, QWidget* parent) {
  LocalCfgRec& l = cfg.local;
  CFtpDlg dlg(parent ? parent : ActiveOwner());
  dlg.m_address = FieldText(l.ftpAddress);
  dlg.m_user = FieldText(l.ftpUser);
  dlg.m_password = FieldText(l.ftpPassword);
  dlg.m_port = l.ftpPort;
  dlg.m_dataFolder = FieldText(l.ftpDataFolder);
  dlg.m_orderFolder = FieldText(l.ftpOrderFolder);
  if (dlg.DoModal() != IDOK) return false;
  SetFieldText(l.ftpAddress, dlg.m_address);
  SetFieldText(l.ftpUser, dlg.m_user);
  SetFieldText(l.ftpPassword, dlg.m_password);
  l.ftpPort = dlg.m_port;
  SetFieldText(l.ftpDataFolder, dlg.m_dataFolder);
  SetFieldText(l.ftpOrderFolder, dlg.m_orderFolder);
  cfg.SaveLocal();
  return true;
}

bool EditRetention(CfgFiles& cfg, QWidget* parent) {
  LocalCfgRec& l = cfg.local;
  CSetOrdersDlg dlg(parent ? parent : ActiveOwner());
  dlg.m_autoDelete = l.autoDelete;
  dlg.m_keepUnsent = l.keepUnsent;
  dlg.m_keepUnsentUnit = l.keepUnsentUnit;
  dlg.m_keepSent = l.keepSent;
  dlg.m_keepSentUnit = l.keepSentUnit;
  if (dlg.DoModal() != IDOK) return false;
  l.autoDelete = dlg.m_autoDelete;
  l.keepUnsent = dlg.m_keepUnsent;
  l.keepUnsentUnit = dlg.m_keepUnsentUnit;
  l.keepSent = dlg.m_keepSent;
  l.keepSentUnit = dlg.m_keepSentUnit;
  cfg.SaveLocal();
  return true;
}

}  // namespace trelan::ui
