// COrdersDlg: the stored orders, behind the menu command "Narudžbine". It
// lists the orders on the device newest first, filtered by whether they
// were sent, and lets the operator open one as the current order (OK,
// Enter, or "Otvori" in the context menu of a row), send one or delete one.
// The menu key and Shift+F10 open the context menu on the selected row,
// Delete asks to delete it. Opening the dialog first deletes the orders older than their retention
// span.
//
// The list is virtual: each cell it draws is asked of the document's
// orders list through its const row texts, so a long list formats only the
// rows on the screen. The caller compares the current order index before
// and after: sending, deleting and opening act on the document at once.
#pragma once

#include <QPoint>

#include "sync/TrelanDoc.h"
#include "ui/Dialog.h"

namespace trelan::ui {

class COrdersDlg : public CDialog {
  Q_OBJECT
public:
  // The document must outlive the dialog.
  explicit COrdersDlg(CTrelanDoc& doc, QWidget* parent = nullptr);

  // Bound to 1049 and 1050: which orders are listed.
  int32_t showSent = 1;
  int32_t showUnsent = 1;

  // The text of a cell of the list, as the list draws it.
  std::u16string CellText(int row, int column) const;

protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  // Open: the row holding the selection mark becomes the current order.
  void OnOK() override;
  void OnSize(int cx, int cy) override;
  // Delete on the list asks to delete the selected order.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Asks to delete the order at that row (from 0), then lists again.
  void DeleteRow(int row);
  void Refresh();
  void OnContextMenu(QPoint globalPos);

  CTrelanDoc& doc_;
};

}  // namespace trelan::ui
