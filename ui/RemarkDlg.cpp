/*
 * Edits a copy of the current order's remark: it is read from the document on opening, and only
 * OnOK writes it back.
 */
#include "ui/RemarkDlg.h"

#include "sync/TrelanDoc.h"
#include "ui/Layout.h"

namespace trelan::ui {

CRemarkDlg::CRemarkDlg(CTrelanDoc& doc, QWidget* parent) : CDialog(IDD_REMARK, parent), doc_(doc) {
  OnCommand(IDC_REM_CLEAR, [this] { OnClear(); });
}

bool CRemarkDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  remark = doc_.GetRemark();
  // The base class has already run, so the text just read needs its own push to reach the control.
  UpdateData(false);
  return true;
}

void CRemarkDlg::DoDataExchange(CDataExchange& dx) { DDX_Text(dx, IDC_REM_TEXT, remark); }

void CRemarkDlg::OnClear() {
  remark.clear();
  UpdateData(false);
}

void CRemarkDlg::OnOK() {
  // A failed pull keeps the dialog open and stores nothing.
  if (!UpdateData(true)) return;
  doc_.SetRemark(remark);
  EndDialog(IDOK);
}

void CRemarkDlg::OnSize(int, int) {
  StretchControls(this, 1, {IDC_REM_TEXT});
  AlignControls(this, kAlignLeft, 1, IDC_REM_TEXT, {IDOK});
  AlignControls(this, kAlignRight, 2, IDC_REM_TEXT, {IDC_REM_CLEAR, IDCANCEL});
  // The buttons are docked before the text is stretched down to them.
  DockControls(this, 2, {IDOK, IDCANCEL});
  StretchControlsDown(this, 1, IDOK, {IDC_REM_TEXT});
}

}  // namespace trelan::ui
