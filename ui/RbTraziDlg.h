// CRbTraziDlg: the goods search behind the order form's "..." button. The
// operator types part of a goods name, "Traži" lists the matching goods
// with price, stock and code, and "U redu" returns the code of the row
// picked; that goods stays the goods table's current article, so the caller
// reads its price there. The dialog reads the goods table only.
//
// The list is virtual: each cell it draws is asked of the goods table's
// search result through its const match texts, so a search over a large
// catalogue formats only the rows on the screen.
#pragma once

#include <string>

#include "data/RobaTable.h"
#include "ui/Dialog.h"

namespace trelan::ui {

class CRbTraziDlg : public CDialog {
  Q_OBJECT
public:
  // The goods table must outlive the dialog.
  explicit CRbTraziDlg(RobaTable& roba, QWidget* parent = nullptr);

  // Bound to 1007: the text to search for.
  std::u16string nameText;
  // The result: the picked goods' code; empty unless the dialog ended with
  // OK while a row was selected.
  std::u16string chosenCode;
  // Bound to 1018 and 1056: price and stock of the goods picked last, as
  // the list shows them without the blanks around them.
  std::u16string priceText;
  std::u16string stockText;

  // The text of a cell of the list, as the list draws it.
  std::u16string CellText(int row, int column) const;

protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  // Enter in the name field searches; otherwise OK as described above.
  void OnOK() override;
  void OnSize(int cx, int cy) override;

private:
  void OnSearch();
  // Makes result row the current article and shows its price and stock.
  void ShowDetails(int row);
  // The row holding the selection mark, -1 when there is none among the
  // rows of the current result.
  int MarkedRow() const;

  RobaTable& roba_;
};

}  // namespace trelan::ui
