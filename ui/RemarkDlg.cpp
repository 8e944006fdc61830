#include "ui/RemarkDlg.h"

#include "sync/TrelanDoc.h"

namespace trelan::ui {

CRemarkDlg::CRemarkDlg(CTrelanDoc& doc, QWidget* parent) : CDialog(IDD_REMARK, parent), doc_(doc) {
  OnCommand(IDC_REM_CLEAR, [this] { OnClear(); });
}

bool CRemarkDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_remark = doc_.GetRemark();
  UpdateData(false);
  return true;
}

void CRemarkDlg::DoDataExchange(CDataExchange& dx) { DDX_Text(dx, IDC_REM_TEXT, m_remark); }

void CRemarkDlg::OnClear() {
  m_remark.clear();
  UpdateData(false);
}

void CRemarkDlg::OnOK() {
  if (!UpdateData(true)) return;
  doc_.SetRemark(m_remark);
  EndDialog(IDOK);
}

}  // namespace trelan::ui
