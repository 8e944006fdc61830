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
  DDX_Check(dx, IDC_RET_AUTO, m_autoDelete);
  DDX_Text(dx, IDC_RET_UNSENT, m_keepUnsent);
  DDX_CBIndex(dx, IDC_RET_UNSENT_UNIT, m_keepUnsentUnit);
  DDX_Text(dx, IDC_RET_SENT, m_keepSent);
  DDX_CBIndex(dx, IDC_RET_SENT_UNIT, m_keepSentUnit);
}

void CSetOrdersDlg::EnablePeriods() {
  const bool on = m_autoDelete != 0;
  for (int id : {IDC_RET_UNSENT, IDC_RET_UNSENT_UNIT, IDC_RET_SENT, IDC_RET_SENT_UNIT}) EnableItem(id, on);
}

void CSetOrdersDlg::OnOK() {
  if (!UpdateData(true)) return;
  if (auto refusal = CheckRetention(m_keepUnsent, m_keepUnsentUnit, m_keepSent, m_keepSentUnit)) {
    ShowMessage(*refusal, MsgButtons::Ok, MsgIcon::Exclamation);
    // The field to correct, in the order of the check.
    int field = IDC_RET_SENT_UNIT;
    if (m_keepUnsent < kMinKeepUnsent)
      field = IDC_RET_UNSENT;
    else if (m_keepUnsentUnit < 0 || m_keepUnsentUnit > 2)
      field = IDC_RET_UNSENT_UNIT;
    else if (m_keepSent < kMinKeepSent)
      field = IDC_RET_SENT;
    GotoDlgCtrl(IsItemEnabled(field) ? field : IDC_RET_AUTO);
    return;
  }
  EndDialog(IDOK);
}

}  // namespace trelan::ui
