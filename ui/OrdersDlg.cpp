/*
 * Fills a list with the document's stored orders and acts on the row picked. The document keeps
 * the filtered listing that Refresh builds, and the cells, deletion, sending and opening all
 * address orders by their row in it. Rows count from 0 in the list and from 1 in the document, so
 * each call adds one. Anything that changes the orders or the filter must therefore be followed by
 * Refresh.
 */
#include "ui/OrdersDlg.h"

#include <QKeyEvent>

#include "platform/Exception.h"
#include "ui/Layout.h"
#include "ui/ListView.h"
#include "ui/Menus.h"

namespace trelan::ui {
namespace {

// The values must follow the order in which OnInitDialog inserts the columns, since CellText picks
// its text by them.
enum Column { kRow = 0, kNumber, kCreated, kCustomer, kLines, kTotal, kSent };

}  // namespace

bool COrdersDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // The keypad flag is masked out so that the keypad's Del works too; Shift, Ctrl or Alt with
    // Delete goes on to the base class.
    if (key->key() == Qt::Key_Delete && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && widget &&
        IdOf(widget) == IDC_OL_LIST) {
      CListView* list = List(IDC_OL_LIST);
      const int row = list->GetSelectionMark();
      if (row >= 0 && row < list->GetItemCount()) {
        // An exception must not escape into Qt's event dispatch, so a failure is reported here.
        try {
          DeleteRow(row);
        } catch (const CException& e) {
          e.ReportError();
        }
      }
      // The key counts as handled even when no row is marked or the deletion failed.
      return true;
    }
  }
  return CDialog::eventFilter(watched, event);
}

void COrdersDlg::DeleteRow(int row) {
  // The first row, 0, asks for OrderAtRow(1).
  doc_.DeleteOrder(doc_.OrderAtRow(row + 1));
  Refresh();
}

COrdersDlg::COrdersDlg(CTrelanDoc& doc, QWidget* parent) : CDialog(IDD_ORDERS, parent), doc_(doc) {
  OnCommand(IDC_OL_SENT, [this] { Refresh(); });
  OnCommand(IDC_OL_UNSENT, [this] { Refresh(); });
  CDialog::OnContextMenu(IDC_OL_LIST, [this](QPoint pos) { OnContextMenu(pos); });
}

bool COrdersDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CListView* list = List(IDC_OL_LIST);
  list->InsertColumns({{u"Rbr.", 7, ColumnAlign::Right},
                       {u"Naružbina", 10, ColumnAlign::Left},
                       {u"Vreme", 15, ColumnAlign::Left},
                       {u"Kupac", 25, ColumnAlign::Left},
                       {u"Stav.", 7, ColumnAlign::Right},
                       {u"Iznos", 12, ColumnAlign::Right},
                       {u"Poslata", 15, ColumnAlign::Left}});
  list->SetCellSource([this](int row, int column) { return CellText(row, column); });
  // Purging comes before the first listing, so that no row stands for an order already gone.
  doc_.PurgeOldOrders();
  Refresh();
  return true;
}

void COrdersDlg::DoDataExchange(CDataExchange& dx) {
  DDX_Check(dx, IDC_OL_SENT, showSent);
  DDX_Check(dx, IDC_OL_UNSENT, showUnsent);
}

std::u16string COrdersDlg::CellText(int row, int column) const {
  if (column == kCustomer) {
    // Only this column looks the customer up.
    try {
      return doc_.OrderRowAt(row + 1).customer.lines[0];
    } catch (const CException&) {
      // Drawing cannot stop for a customers file that fails to read: the
      // cell stays empty, and the next command that reads it reports it.
      return {};
    }
  }
  OrderRowTexts r = doc_.Nard().RowTextsAt(row + 1);
  switch (column) {
    case kRow: return r.row;
    case kNumber: return r.number;
    case kCreated: return r.created;
    case kLines: return r.lineCount;
    case kTotal: return r.total;
    case kSent: return r.sent;
    default: return {};
  }
}

void COrdersDlg::Refresh() {
  // Takes over the two check boxes first; with only the unsent box ticked the call below becomes
  // ListOrders(false, true).
  UpdateData(true);
  int count = doc_.ListOrders(showSent != 0, showUnsent != 0);
  CListView* list = List(IDC_OL_LIST);
  list->SetItemCount(count);
  list->RedrawItems(0, count - 1);
  if (count > 0) {
    list->SelectRow(0);
    SetFocusTo(IDC_OL_LIST);
  } else {
    list->SelectRow(-1);
  }
}

void COrdersDlg::OnOK() {
  CListView* list = List(IDC_OL_LIST);
  int row = list->GetSelectionMark();
  // Without a valid marked row the dialog still closes with OK, and the current order stays as it
  // was.
  if (row >= 0 && row < list->GetItemCount()) doc_.SelectOrder(doc_.OrderAtRow(row + 1));
  CDialog::OnOK();
}

void COrdersDlg::OnContextMenu(QPoint globalPos) {
  CListView* list = List(IDC_OL_LIST);
  int row = list->HitTestGlobal(globalPos);
  // A point outside the rows opens no menu.
  if (row < 0) return;
  const MenuTemplate* menu = FindMenu(IDR_ORDERS_CONTEXT);
  if (!menu || menu->items.empty()) return;
  switch (TrackPopupMenu(menu->items[0], globalPos, this)) {
    case ID_ORDER_SEND:
      doc_.SendOrder(doc_.OrderAtRow(row + 1));
      Refresh();
      break;
    case ID_ORDER_DELETE:
      DeleteRow(row);
      break;
    case ID_ORDER_OPEN:
      OnOK();
      break;
    default:
      break;
  }
}

void COrdersDlg::OnSize(int, int) {
  // The width comes first, because the controls below align to the list's edges.
  StretchControls(this, 1, {IDC_OL_LIST});
  AlignControls(this, kAlignLeft, 2, IDC_OL_LIST, {IDC_OL_TITLE, IDC_OL_SENT});
  AlignControls(this, kAlignRight, 1, IDC_OL_LIST, {IDCANCEL});
  // The list grows down to the buttons at the foot.
  DockControls(this, 2, {IDOK, IDCANCEL});
  StretchControlsDown(this, 1, IDOK, {IDC_OL_LIST});
}

}  // namespace trelan::ui
