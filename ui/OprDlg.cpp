#include "ui/OprDlg.h"

#include "data/CfgFiles.h"
#include "platform/Ui.h"

namespace trelan::ui {

COprDlg::COprDlg(QWidget* parent) : CDialog(IDD_OPERATOR, parent) {}

void COprDlg::DoDataExchange(CDataExchange& dx) {
  DDX_Text(dx, IDC_OPR_CODE, m_oprCode);
  DDV_MinMaxInt(dx, m_oprCode, 1, 999);
  DDX_Text(dx, IDC_OPR_NAME, m_oprName);
  DDV_MaxChars(dx, m_oprName, 39);
  DDX_Text(dx, IDC_OPR_NEXT, m_nextOrderNo);
  DDV_MinMaxInt(dx, m_nextOrderNo, 1, 99999);
}

void COprDlg::OnOK() {
  if (!UpdateData(true)) return;
  // The fields passed their own checks; what the operator check still
  // refuses is the empty name.
  if (auto refusal = CheckOperator(m_oprCode, m_oprName, m_nextOrderNo)) {
    ShowMessage(*refusal, MsgButtons::Ok, MsgIcon::Exclamation);
    GotoDlgCtrl(IDC_OPR_NAME);
    return;
  }
  EndDialog(IDOK);
}

}  // namespace trelan::ui
