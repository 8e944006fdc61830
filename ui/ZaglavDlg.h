// CZaglavDlg: the order header, behind the order form's "Zaglavlje" button.
// The operator chooses the order's customer — by a name search stepping
// through the matches, or by the customer code — sees the customer's three
// text lines and balances, sets the payment term and may open the order's
// remark. The dialog changes nothing in the order itself: it returns the
// chosen customer code and payment term, which the caller stores. Only the
// remark is stored from inside, by the remark dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/KupacTable.h"
#include "ui/Dialog.h"

namespace trelan {
class CfgFiles;
class CTrelanDoc;
}  // namespace trelan

namespace trelan::ui {

class CZaglavDlg : public CDialog {
  Q_OBJECT
public:
  // The document (its customers table and the current order's remark) and
  // the configuration must outlive the dialog. The caller sets
  // customerCode and paymentTerm before DoModal and reads them after
  // IDOK.
  CZaglavDlg(CTrelanDoc& doc, const CfgFiles& cfg, QWidget* parent = nullptr);

  // Bound to 1015: the text to search for in the customers' names.
  std::u16string nameText;
  // Bound to 1008. In: the order's customer; out: the chosen one.
  int32_t customerCode = 0;
  // Bound to 1023. In: the order's payment term; out: the chosen one.
  int32_t paymentTerm = 0;

  // Customers found by the last name search, and the 1-based match shown
  // (0: no name search in effect).
  int MatchCount() const { return matchCount_; }
  int CurrentMatch() const { return currentMatch_; }

protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  // Enter in the name field searches, in the code field shows by code;
  // anywhere else (and "U redu") it is OK.
  void OnOK() override;
  void OnSize(int cx, int cy) override;

private:
  void OnSearch();
  void OnShowByCode();
  void OnStep(int delta);
  void OnRemark();
  void ShowMatch();
  // The current customer of the customers table into the controls.
  void Fill();
  // OK anywhere but in the name and code fields: closes with the customer
  // shown, or (none chosen) puts the focus on the name field.
  void CloseWithCustomer();
  void FitBalanceColumns();

  CTrelanDoc& doc_;
  KupacTable& kupac_;
  const CfgFiles& cfg_;
  int matchCount_ = 0;
  int currentMatch_ = 0;
  int32_t balanceRows_ = 0;
  std::vector<KupacTable::Amount> balanceKinds_;  // the amount of each balance row
};

}  // namespace trelan::ui
