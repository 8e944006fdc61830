// CRemarkDlg: the remark of the document's current order. "Obriši"
// empties the text; OK stores it at once through the document (an order
// without a header record gets one first); Cancel stores nothing.
#pragma once

#include <string>

#include "ui/Dialog.h"

namespace trelan {
class CTrelanDoc;
}

namespace trelan::ui {

class CRemarkDlg : public CDialog {
  Q_OBJECT
public:
  // REQUIRES: doc outlives the dialog.
  explicit CRemarkDlg(CTrelanDoc& doc, QWidget* parent = nullptr);

  std::u16string remark;

protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  void OnOK() override;
  // The text grows with the dialog: across to the margins, down to the
  // buttons at the foot; "Obriši" and "Otkaži" keep to its right edge.
  void OnSize(int cx, int cy) override;

private:
  void OnClear();

  CTrelanDoc& doc_;
};

}  // namespace trelan::ui
