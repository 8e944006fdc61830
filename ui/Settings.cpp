/*
 * Runs the settings dialogs on copies of the fields of cfg.local, so returning before the
 * copy-back is all that Cancel needs. The reference l writes straight into the configuration, and
 * SaveLocal comes last so that it sees the new values.
 */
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
  dlg.oprCode = l.oprCode;
  dlg.oprName = FieldText(l.oprName);
  dlg.nextOrderNo = l.nextOrderNo;
  if (dlg.DoModal() != IDOK) return false;
  l.oprCode = dlg.oprCode;
  SetFieldText(l.oprName, dlg.oprName);
  l.nextOrderNo = dlg.nextOrderNo;
  cfg.SaveLocal();
  return true;
}

bool EditFtp(CfgFiles& cfg, QWidget* parent) {
  LocalCfgRec& l = cfg.local;
  CFtpDlg dlg(parent ? parent : ActiveOwner());
  dlg.settings = FtpSettings::Of(l);
  if (dlg.DoModal() != IDOK) return false;
  dlg.settings.StoreIn(&l);
  cfg.SaveLocal();
  return true;
}

bool EditRetention(CfgFiles& cfg, QWidget* parent) {
  LocalCfgRec& l = cfg.local;
  CSetOrdersDlg dlg(parent ? parent : ActiveOwner());
  // The copy-in here and the copy-back after DoModal must list the same fields: one left out of
  // the first would be overwritten with the dialog's default, for example autoDelete with 1.
  dlg.autoDelete = l.autoDelete;
  dlg.keepUnsent = l.keepUnsent;
  dlg.keepUnsentUnit = l.keepUnsentUnit;
  dlg.keepSent = l.keepSent;
  dlg.keepSentUnit = l.keepSentUnit;
  if (dlg.DoModal() != IDOK) return false;
  l.autoDelete = dlg.autoDelete;
  l.keepUnsent = dlg.keepUnsent;
  l.keepUnsentUnit = dlg.keepUnsentUnit;
  l.keepSent = dlg.keepSent;
  l.keepSentUnit = dlg.keepSentUnit;
  cfg.SaveLocal();
  return true;
}

}  // namespace trelan::ui
