// CRemarkDlg: the remark of the orders store's current order. "Obriši"
// empties the text; OK stores it at once (an order without a header record
// gets one first); Cancel stores nothing.
#pragma once

#include <string>

#include "ui/Dialog.h"

namespace trelan {
class NardTable;
}

namespace trelan::ui {

class CRemarkDlg : public CDialog {
  Q_OBJECT
public:
  // REQUIRES: nard outlives the dialog.
  explicit CRemarkDlg(NardTable& nard, QWidget* parent = nullptr);

  std::u16string m_remark;

protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  void OnOK() override;

private:
  void OnClear();

  NardTable& nard_;
};

}  // namespace trelan::ui
