/*
 * Builds the about box and restores its template layout on resizing.
 */
#include "ui/AboutDlg.h"

namespace trelan::ui {

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(IDD_ABOUTBOX, parent) {}

void CAboutDlg::OnSize(int /*cx*/, int /*cy*/) { RestoreTemplateLayout(); }

}  // namespace trelan::ui
