/*
 * Lets the operator pick a customer by name or by code and shows that customer's texts and
 * balances. Both routes first make a record current in the document's customers table, then Fill
 * copies that record into the controls. A name search also leaves a match count and a 1-based
 * position, which the stepping buttons move through. OnInitDialog has to build the list rows
 * before its first Fill, because Fill only sets text in rows that exist.
 */
#include "ui/ZaglavDlg.h"

#include <algorithm>

#include "data/CfgFiles.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "sync/TrelanDoc.h"
#include "ui/Layout.h"
#include "ui/ListView.h"
#include "ui/RemarkDlg.h"

namespace trelan::ui {
namespace {

// Ties one bit of the configured balance mask to its label and to the amount asked of the
// customers table.
struct BalanceRow {
  int bit;
  const char16_t* label;
  KupacTable::Amount amount;
};

// The balance rows in the order they are listed, one per set bit.
constexpr BalanceRow kBalanceRows[] = {
    {0, u"Saldo:", KupacTable::kSaldo},
    {1, u"U valuti:", KupacTable::kUValuti},
    {2, u"Van valute:", KupacTable::kVanValute},
};

// Both widths are in units of the list's XWidth(): at 7 pixels a unit the columns want 140 and 105
// pixels.
constexpr int kLabelWidthInX = 20;
constexpr int kAmountWidthInX = 15;

}  // namespace

// kupac_ refers to the document's own table, not a copy, so the records loaded while the dialog is
// open also become current for the document.
CZaglavDlg::CZaglavDlg(CTrelanDoc& doc, const CfgFiles& cfg, QWidget* parent)
    : CDialog(IDD_ZAGLAV, parent), doc_(doc), kupac_(doc.Kupac()), cfg_(cfg) {
  OnCommand(IDC_ZG_SEARCH, [this] { OnSearch(); });
  OnCommand(IDC_ZG_SHOW, [this] { OnShowByCode(); });
  OnCommand(IDC_ZG_NEXT, [this] { OnStep(+1); });
  OnCommand(IDC_ZG_PREV, [this] { OnStep(-1); });
  OnCommand(IDC_ZG_REMARK, [this] { OnRemark(); });
}

bool CZaglavDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  EnableItem(IDC_ZG_TERM, cfg_.trelan.termEditable != 0);
  EnableItem(IDC_ZG_REMARK, (cfg_.trelan.orderFileLines & TrelanCfgRec::kRemarkLine) != 0);

  balanceRows_ = cfg_.trelan.balanceRows;
  CListView* lines = List(IDC_ZG_LINES);
  lines->InsertColumn(u"", 32);
  for (int i = 0; i < 3; ++i) lines->InsertItem(i, u"");
  CListView* balances = List(IDC_ZG_BALANCES);
  balances->InsertColumn(u"", kLabelWidthInX, ColumnAlign::Left);
  balances->InsertColumn(u"", kAmountWidthInX, ColumnAlign::Right);
  balanceKinds_.clear();
  // Unset bits leave no gap: a mask of 5 (bits 0 and 2) lists "Saldo:" in row 0 and "Van valute:"
  // in row 1. balanceKinds_ grows in step with the rows, so Fill can use the row number as its
  // index.
  for (const BalanceRow& b : kBalanceRows) {
    if (!(balanceRows_ & (1 << b.bit))) continue;
    balances->InsertItem(static_cast<int>(balanceKinds_.size()), b.label);
    balanceKinds_.push_back(b.amount);
  }
  FitBalanceColumns();

  kupac_.FindAndLoad(customerCode);
  kupac_.FormatTexts();
  Fill();
  return true;
}

void CZaglavDlg::DoDataExchange(CDataExchange& dx) {
  DDX_Text(dx, IDC_ZG_NAME, nameText);
  DDX_Text(dx, IDC_ZG_CODE, customerCode);
  DDX_Text(dx, IDC_ZG_TERM, paymentTerm);
}

void CZaglavDlg::Fill() {
  customerCode = kupac_.Current().code;
  CListView* lines = List(IDC_ZG_LINES);
  for (int i = 0; i < 3; ++i) lines->SetItemText(i, 0, kupac_.TextLine(i));
  CListView* balances = List(IDC_ZG_BALANCES);
  for (size_t row = 0; row < balanceKinds_.size(); ++row)
    balances->SetItemText(static_cast<int>(row), 1, kupac_.AmountText(balanceKinds_[row]));
  // Only the code changes with the customer; pushing the other fields too
  // would undo a payment term or a name typed since the last transfer.
  SetDlgItemText(IDC_ZG_CODE, ToWide(customerCode));
}

void CZaglavDlg::OnSearch() {
  if (!UpdateData(true)) return;
  matchCount_ = kupac_.SearchByName(nameText);
  if (matchCount_ != 0) {
    currentMatch_ = 1;
    ShowMatch();
    return;
  }
  // With no match the position goes to 0, which makes OnStep return at once. Fill is not called,
  // so the texts of the customer shown before stay in the lists.
  currentMatch_ = 0;
  EnableItem(IDC_ZG_NEXT, false);
  EnableItem(IDC_ZG_PREV, false);
  SetFocusTo(IDC_ZG_NAME);
}

void CZaglavDlg::ShowMatch() {
  if (currentMatch_ != 0) kupac_.SelectMatch(currentMatch_);
  bool hasNext = currentMatch_ < matchCount_;
  bool hasPrev = currentMatch_ > 1;
  // A stepping button that loses its use must not keep the focus, or the
  // keyboard would be stranded on a disabled control.
  int focus = GetFocusId();
  // The focus is read before the buttons are disabled, because Qt takes it away from a widget that
  // becomes disabled. At match 3 of 3 reached with the next button, it moves to the previous
  // button; with a single match it goes to the name field.
  EnableItem(IDC_ZG_NEXT, hasNext);
  EnableItem(IDC_ZG_PREV, hasPrev);
  if (focus == IDC_ZG_NEXT && !hasNext) SetFocusTo(hasPrev ? IDC_ZG_PREV : IDC_ZG_NAME);
  if (focus == IDC_ZG_PREV && !hasPrev) SetFocusTo(hasNext ? IDC_ZG_NEXT : IDC_ZG_NAME);
  Fill();
}

void CZaglavDlg::OnStep(int delta) {
  int next = currentMatch_ + delta;
  // The buttons are enabled only when that match exists.
  if (currentMatch_ == 0 || next < 1 || next > matchCount_) return;
  currentMatch_ = next;
  ShowMatch();
}

void CZaglavDlg::OnShowByCode() {
  if (!UpdateData(true)) return;
  int32_t recNo = kupac_.FindByCode(customerCode);
  // Record number 0 means the code was not found; returning here keeps LoadRecord from being
  // called with it.
  if (recNo == 0) {
    ShowMessage(u"Nema kupca sa tom šifrom!", MsgButtons::Ok, MsgIcon::Exclamation);
    return;
  }
  kupac_.LoadRecord(recNo);
  kupac_.FormatTexts();
  Fill();
}

void CZaglavDlg::OnRemark() {
  if (!UpdateData(true)) return;
  CRemarkDlg remark(doc_, this);
  remark.DoModal();
}

void CZaglavDlg::OnOK() {
  switch (GetFocusId()) {
    case IDC_ZG_NAME: OnSearch(); return;
    case IDC_ZG_CODE: OnShowByCode(); return;
    default: CloseWithCustomer(); return;
  }
}

void CZaglavDlg::CloseWithCustomer() {
  if (currentMatch_ != 0) customerCode = kupac_.MatchCode(currentMatch_);
  if (currentMatch_ != 0 || customerCode != 0) {
    CDialog::OnOK();
    return;
  }
  SetFocusTo(IDC_ZG_NAME);
}

void CZaglavDlg::OnSize(int, int) {
  StretchControls(this, 1, {IDC_ZG_LINES});
  StretchControls(this, 1, {IDC_ZG_BALANCES});
  AlignControls(this, kAlignLeft, 5, IDC_ZG_LINES,
                {IDC_ZG_BALANCES, IDC_ZG_NAME_LABEL, IDC_ZG_CODE_LABEL, IDC_ZG_PREV, IDC_ZG_TERM_LABEL});
  AlignControls(this, kAlignRight, 1, IDC_ZG_LINES, {IDC_ZG_BALANCES});
  // Comes last because the column widths are worked out from the list's new width.
  FitBalanceColumns();
}

void CZaglavDlg::FitBalanceColumns() {
  CListView* balances = List(IDC_ZG_BALANCES);
  if (balances->Model()->columnCount() != 2) return;
  const int x = balances->XWidth();
  const int inside = balances->width() - 2 * balances->frameWidth();
  // The list has no scroll bar: on a list narrower than both columns the
  // labels give way, so that no amount loses its last digits.
  balances->setColumnWidth(1, kAmountWidthInX * x);
  // With x = 8 the amounts take 120 pixels: an inside width of 200 leaves 80 for the labels, 400
  // gives them their full 160, and 100 gives them 0.
  balances->setColumnWidth(0, std::clamp(inside - kAmountWidthInX * x, 0, kLabelWidthInX * x));
}

}  // namespace trelan::ui
