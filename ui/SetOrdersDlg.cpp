/*
 * Edits how long unsent and sent orders are kept. The switch's handler pulls the controls into the
 * members before EnablePeriods reads autoDelete, so the period fields follow each click. OK pulls
 * once more, lets CheckRetention judge the values and ends the dialog only when no refusal comes
 * back.
 */
#include "ui/SetOrdersDlg.h"

#include "data/CfgFiles.h"
#include "platform/Ui.h"

namespace trelan::ui {

CSetOrdersDlg::CSetOrdersDlg(QWidget* parent) : CDialog(IDD_SETORDERS, parent) {
  OnCommand(IDC_RET_AUTO, [this] {
    UpdateData(true);
    EnablePeriods();
  });
}

bool CSetOrdersDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  EnablePeriods();
  return true;
}

void CSetOrdersDlg::DoDataExchange(CDataExchange& dx) {
  DDX_Check(dx, IDC_RET_AUTO, autoDelete);
  DDX_Text(dx, IDC_RET_UNSENT, keepUnsent);
  DDX_CBIndex(dx, IDC_RET_UNSENT_UNIT, keepUnsentUnit);
  DDX_Text(dx, IDC_RET_SENT, keepSent);
  DDX_CBIndex(dx, IDC_RET_SENT_UNIT, keepSentUnit);
}

void CSetOrdersDlg::EnablePeriods() {
  const bool on = autoDelete != 0;
  for (int id : {IDC_RET_UNSENT, IDC_RET_UNSENT_UNIT, IDC_RET_SENT, IDC_RET_SENT_UNIT}) EnableItem(id, on);
}

void CSetOrdersDlg::OnOK() {
  if (!UpdateData(true)) return;
  if (auto refusal = CheckRetention(keepUnsent, keepUnsentUnit, keepSent, keepSentUnit)) {
    ShowMessage(*refusal, MsgButtons::Ok, MsgIcon::Exclamation);
    // The field to correct, in the order of the check.
    int field = IDC_RET_SENT_UNIT;
    if (keepUnsent < kMinKeepUnsent)
      field = IDC_RET_UNSENT;
    else if (keepUnsentUnit < 0 || keepUnsentUnit > 2)
      field = IDC_RET_UNSENT_UNIT;
    else if (keepSent < kMinKeepSent)
      field = IDC_RET_SENT;
    // With the switch off the period fields are disabled, so the focus goes to the switch instead,
    // which has to be turned on before a refused value can be edited.
    GotoDlgCtrl(IsItemEnabled(field) ? field : IDC_RET_AUTO);
    return;
  }
  EndDialog(IDOK);
}

}  // namespace trelan::ui
