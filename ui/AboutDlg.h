// CAboutDlg: the about box (template 100): the program icon, "Trelan v1.31",
// the maker's credit line and web address. It closes with OK; on a size
// change (the device turned) its controls go back to their template places.
#pragma once

#include "ui/Dialog.h"

namespace trelan::ui {

class CAboutDlg : public CDialog {
  Q_OBJECT
public:
  explicit CAboutDlg(QWidget* parent = nullptr);

protected:
  void OnSize(int cx, int cy) override;
};

}  // namespace trelan::ui
