#include "ui/OprDlg.h"

#include "data/CfgFiles.h"
#include "data/OrderNumbers.h"
#include "platform/Ui.h"

namespace trelan::ui {

COprDlg::COprDlg(QWidget* parent) : CDialog(IDD_OPERATOR, parent) {}

void COprDlg::DoDataExchange(CDataExchange& dx) {
  DDX_Text(dx, IDC_OPR_CODE, oprCode);
  DDV_MinMaxInt(dx, oprCode, 1, 999);
  DDX_Text(dx, IDC_OPR_NAME, oprName);
  DDV_MaxChars(dx, oprName, FieldChars(&LocalCfgRec::oprName));
  DDX_Text(dx, IDC_OPR_NEXT, nextOrderNo);
  DDV_MinMaxInt(dx, nextOrderNo, 1, kMaxOrderNumber);
}

void COprDlg::OnOK() {
  if (!UpdateData(true)) return;
  // The fields passed their own checks; what the operator check still
  // refuses is the empty name.
  if (auto refusal = CheckOperator(oprCode, oprName, nextOrderNo)) {
    ShowMessage(*refusal, MsgButtons::Ok, MsgIcon::Exclamation);
    GotoDlgCtrl(IDC_OPR_NAME);
    return;
  }
  EndDialog(IDOK);
}

}  // namespace trelan::ui
