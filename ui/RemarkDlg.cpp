/*
 * m_remark carries the text between store and edit box: opening reads the store and pushes the
 * text out, OK pulls it back and stores it, and a failed pull keeps the dialog open.
 */
#include "ui/RemarkDlg.h"

#include "data/NardTable.h"

namespace trelan::ui {

CRemarkDlg::CRemarkDlg(NardTable& nard, QWidget* parent) : CDialog(IDD_REMARK, parent), nard_(nard) {
  OnCommand(IDC_REM_CLEAR, [this] { OnClear(); });
}

bool CRemarkDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_remark = nard_.RemarkText();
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
  nard_.SetRemark(m_remark);
  EndDialog(IDOK);
}

}  // namespace trelan::ui
