#include "ui/RbTraziDlg.h"

#include <QItemSelectionModel>

#include "ui/Layout.h"
#include "ui/ListView.h"

namespace trelan::ui {
namespace {

// Column positions, in the order of the InsertColumn calls.
enum Column { kName = 0, kPrice, kStock, kCode, kMatchNo };

// Keeps the range from b up to but not including e. "  12,50 " has 8 characters and gives b = 2
// and e = 7, so 5 are kept. An all-blank text ends with b equal to e and comes back empty.
std::u16string Trimmed(const std::u16string& s) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

CRbTraziDlg::CRbTraziDlg(RobaTable& roba, QWidget* parent) : CDialog(IDD_RBTRAZI, parent), roba_(roba) {
  KeepTextWhole({IDC_RB_PRICE, IDC_RB_STOCK});
  OnCommand(IDC_RB_SEARCH, [this] { OnSearch(); });
  OnListClick(IDC_RB_LIST, [this] {
    int row = MarkedRow();
    if (row >= 0) ShowDetails(row);
  });
}

bool CRbTraziDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CListView* list = List(IDC_RB_LIST);
  list->InsertColumns({{u"Roba", 28, ColumnAlign::Left},
                       {u"Cena", 10, ColumnAlign::Right},
                       {u"Zaliha", 11, ColumnAlign::Right},
                       {u"Šifra", 15, ColumnAlign::Right},
                       {u"Rbr.", 7, ColumnAlign::Right}});
  list->SetCellSource([this](int row, int column) { return CellText(row, column); });
  list->SetItemCount(0);
  // Rows picked with the arrow keys show their details as a tap does, so
  // that the operator without a stylus sees the price before choosing.
  connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid() && current.row() < roba_.MatchCount()) ShowDetails(current.row());
          });
  return true;
}

void CRbTraziDlg::DoDataExchange(CDataExchange& dx) {
  DDX_Text(dx, IDC_RB_NAME, nameText);
  DDX_Text(dx, IDC_RB_PRICE, priceText);
  DDX_Text(dx, IDC_RB_STOCK, stockText);
}

std::u16string CRbTraziDlg::CellText(int row, int column) const {
  RobaTexts t = roba_.MatchTexts(row + 1);
  switch (column) {
    case kName: return t.name;
    case kPrice: return t.cena;
    case kStock: return t.zaliha;
    case kCode: return t.code;
    case kMatchNo: return t.matchNo;
    default: return {};
  }
}

void CRbTraziDlg::OnSearch() {
  if (!UpdateData(true)) return;
  int count = roba_.SearchByName(nameText);
  CListView* list = List(IDC_RB_LIST);
  list->SetItemCount(count);
  list->RedrawItems(0, count - 1);
  if (count > 0) {
    list->SelectRow(0);
    SetFocusTo(IDC_RB_LIST);
    ShowDetails(0);
  } else {
    // The details of a goods that the list no longer shows would mislead.
    list->SetSelectionMark(-1);
    priceText.clear();
    stockText.clear();
    SetDlgItemText(IDC_RB_PRICE, priceText);
    SetDlgItemText(IDC_RB_STOCK, stockText);
    SetFocusTo(IDC_RB_NAME);
  }
}

void CRbTraziDlg::ShowDetails(int row) {
  roba_.SelectMatch(row + 1);
  priceText = Trimmed(roba_.CenaText());
  stockText = Trimmed(roba_.ZalihaText());
  // Only the two fields: a full push would also put back the name text of
  // the last search over what the operator has typed since.
  SetDlgItemText(IDC_RB_PRICE, priceText);
  SetDlgItemText(IDC_RB_STOCK, stockText);
}

// Checks the mark against the table's matches and gives -1 when no row can be used.
int CRbTraziDlg::MarkedRow() const {
  int row = List(IDC_RB_LIST)->GetSelectionMark();
  return row >= 0 && row < roba_.MatchCount() ? row : -1;
}

void CRbTraziDlg::OnOK() {
  if (GetFocusId() == IDC_RB_NAME) {
    OnSearch();
    return;
  }
  int row = MarkedRow();
  if (row >= 0) {
    roba_.SelectMatch(row + 1);
    chosenCode = roba_.CodeText();
  }
  CDialog::OnOK();
}

void CRbTraziDlg::OnSize(int, int) {
  StretchControls(this, 1, {IDC_RB_LIST});
  AlignControls(this, kAlignLeft, 4, IDC_RB_LIST, {IDC_RB_TITLE, IDC_RB_NAME_LABEL, IDC_RB_PRICE_LABEL, IDC_RB_PRICE});
  AlignControls(this, kAlignRight, 2, IDC_RB_LIST, {IDC_RB_SEARCH, IDCANCEL});
  // The list grows down to the price, stock and buttons at the foot.
  DockControls(this, 6, {IDC_RB_PRICE_LABEL, IDC_RB_STOCK_LABEL, IDC_RB_PRICE, IDC_RB_STOCK, IDOK, IDCANCEL});
  StretchControlsDown(this, 1, IDC_RB_PRICE_LABEL, {IDC_RB_LIST});
}

}  // namespace trelan::ui
