#include "ui/NarForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>

#include "data/CfgFiles.h"
#include "data/OrderLineCheck.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "sync/TrelanDoc.h"
#include "ui/Layout.h"
#include "ui/ListView.h"
#include "ui/OrdersDlg.h"
#include "ui/RbTraziDlg.h"
#include "ui/Settings.h"
#include "ui/ZaglavDlg.h"

namespace trelan::ui {

namespace {

// Shared by the length check of the field, the byte limit in GoodsCode and the conversion of a
// loaded code.
constexpr int kCodeChars = 14;

// The columns of the order's lines: header, width in "X", alignment.
struct LineColumn {
  const char16_t* header;
  int widthInX;
  ColumnAlign align;
};
// The order must match the column numbers in LineCell.
constexpr LineColumn kLineColumns[] = {
    {u"Roba", 28, ColumnAlign::Left},   {u"Količina", 10, ColumnAlign::Right}, {u"Cena", 11, ColumnAlign::Right},
    {u"Šifra", 15, ColumnAlign::Right}, {u"Rbr.", 7, ColumnAlign::Right},
};

// The columns that stay within the list's width on a narrow screen: name,
// quantity and price; the name gives way, down to this many "X".
constexpr int kFittedColumns = 3;
constexpr int kMinNameInX = 8;

constexpr const char16_t* kUnsentQuestion = u"Tekuća narudžbina nije poslata.\nSačuvati je i započeti novu narudžbinu?";

// The width of the longest option of a drop-down box in its font.
int WidestOption(const QComboBox& box) {
  int widest = 0;
  for (int k = 0; k < box.count(); ++k) widest = std::max(widest, box.fontMetrics().horizontalAdvance(box.itemText(k)));
  return widest;
}

}  // namespace

CNarForm::CNarForm(CfgFiles& cfg, QWidget* parent) : CFormView(IDD_NARFORM, parent), cfg_(cfg) {
  OnKillFocus(IDC_CODE, [this] { RunReportingFailures([this] { OnCodeEntered(); }); });
  OnKillFocus(IDC_QTY, [this] { RunReportingFailures([this] { OnQuantityLeft(); }); });
  Handle(IDC_FIND, &CNarForm::OnGoodsSearch);
  Handle(IDC_STORE, &CNarForm::OnStoreLine);
  Handle(IDC_CLEAR, &CNarForm::OnDeleteLine);
  Handle(IDC_NEW, &CNarForm::OnNewOrder);
  Handle(IDC_HEADER, &CNarForm::OnHeader);
  Handle(IDC_SEND, &CNarForm::OnSend);
  OnListClick(IDC_LINES, [this] { RunReportingFailures([this] { OnLoadLine(); }); });
  OnSelChange(IDC_DELIVERY, [this] { RunReportingFailures([this] { OnSetDelivery(); }); });
  // The entry fields are entered with their text selected, so that typing
  // replaces it, whether the focus comes by a key, a tap or a command.
  SelectOnFocus({IDC_CODE, IDC_QTY, IDC_PRICE});
  KeepTextWhole({IDC_TOTAL});
}

CNarForm::~CNarForm() = default;

void CNarForm::Handle(int id, void (CNarForm::*handler)()) {
  OnCommand(id, [this, handler] { RunReportingFailures([this, handler] { (this->*handler)(); }); });
}

void CNarForm::RunReportingFailures(const std::function<void()>& command) {
  try {
    command();
  } catch (const CException& e) {
    e.ReportError();
    // A refused change leaves the form showing the order as it is stored.
    if (dynamic_cast<const SentOrderRefusal*>(&e) && doc_) ShowInfo();
  }
}

bool CNarForm::OnInitDialog() {
  CFormView::OnInitDialog();
  return false;
}

void CNarForm::DoDataExchange(CDataExchange& dx) {
  DDX_Text(dx, IDC_CODE, codeText_);
  DDV_MaxChars(dx, codeText_, kCodeChars);
  DDX_Text(dx, IDC_QTY, qty_);
  DDX_Text(dx, IDC_PRICE, price_);
  DDX_CBIndex(dx, IDC_DELIVERY, deliveryIndex_);
}

// False means a field was refused. Handlers that test the result return before they change the
// document.
bool CNarForm::Pull() {
  if (!UpdateData(true)) return false;
  // An emptied code field means no code, as "0" does; so no line is ever
  // stored without a goods code.
  if (codeText_.empty()) {
    codeText_ = u"0";
    SetDlgItemText(IDC_CODE, codeText_);
  }
  return true;
}

void CNarForm::Push() { UpdateData(false); }

// The limit is applied again after the conversion, because here it counts bytes and not wide
// characters.
std::string CNarForm::GoodsCode() const {
  std::string code = WideToAnsi(codeText_);
  if (code.size() > kCodeChars) code.resize(kCodeChars);
  return code;
}

void CNarForm::LookUp() { goodsFound_ = doc_->FindGoods(GoodsCode().c_str()); }

// Clears both halves of the entry: the fields here and, through ClearLine, the document's working
// line. Without the second, storing the next entry could replace the line loaded before instead of
// adding one.
void CNarForm::ResetEntry() {
  selectedLine_ = 0;
  codeText_ = u"0";
  goodsFound_ = 0;
  qty_ = 0;
  price_ = 0;
  Push();
  Pull();
  LookUp();
  doc_->ClearLine();
}

void CNarForm::ShowInfo() {
  CListView* info = List(IDC_INFO);
  if (codeText_ != u"0" && goodsFound_ != 0) {
    RobaTable& roba = doc_->Roba();
    roba.FormatTexts();
    info->SetItemText(0, 0, roba.NameText());
    info->SetItemText(1, 0,
                      u"Mera: " + roba.MeraText() + u"; Pak: " + roba.PakText() + u"; Rok: " + roba.RokText());
    info->SetItemText(2, 0, u"Zaliha: " + roba.ZalihaText());
  } else {
    for (int row = 0; row < 3; ++row) info->SetItemText(row, 0, u"");
  }
  Static(IDC_TOTAL)->setText(QString::fromStdU16String(WFormat("%.2f ", doc_->GetOrderTotal())));
  deliveryIndex_ = doc_->GetDelivery();
  Push();
  ShowOwner();
}

std::u16string CNarForm::OwnerText() const {
  if (!doc_) return u"Trelan";
  std::u16string state;
  const NardRec& h = doc_->Nard().WorkingHeader();
  if (h.sentAt != 0)
    state = u"Poslata br. " + WFormat("%d", h.number) + u" " + FormatLocalTime(h.sentAt);
  else
    state = u"Nova";
  const int32_t code = doc_->GetCustomer();
  if (code == 0) return state + u" - bez kupca";
  std::u16string name;
  try {
    name = doc_->Kupac().TextsForCode(code).lines[0];
  } catch (const CException&) {
    // The name is shown again with the next change of the order.
  }
  while (!name.empty() && name.back() == u' ') name.pop_back();
  std::u16string text = state + u" - " + WFormat("%d", code);
  if (!name.empty()) text += u" " + name;
  return text;
}

void CNarForm::ShowOwner() {
  const QString text = QString::fromStdU16String(OwnerText());
  setWindowTitle(text);
  if (QWidget* top = window(); top != this) top->setWindowTitle(text);
}

void CNarForm::NoticeUnknownCode() {
  QApplication::beep();
  CListView* info = List(IDC_INFO);
  info->SetItemText(0, 0, u"Nepoznata šifra: " + codeText_);
  info->SetItemText(1, 0, u"");
  info->SetItemText(2, 0, u"");
  GotoDlgCtrl(IDC_CODE);
  // Inside a focus move the field drops its selection once the move ends:
  // the text is selected again after it.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (GetFocusId() == IDC_CODE) GotoDlgCtrl(IDC_CODE);
      },
      Qt::QueuedConnection);
}

bool CNarForm::UnknownCodeRefused() const {
  return codeText_ != u"0" && goodsFound_ == 0 && cfg_.trelan.allowUnknownGoods == 0;
}

bool CNarForm::RefusedAsSent() {
  if (!doc_->IsCurrentOrderSent()) return false;
  ShowMessage(SentOrderRefusal::kText, MsgButtons::Ok, MsgIcon::Exclamation);
  return true;
}

void CNarForm::FitLineColumns() {
  CListView* lines = List(IDC_LINES);
  if (!lines || lines->Model()->columnCount() < kFittedColumns) return;
  const int x = lines->XWidth();
  int others = 0;
  for (int c = 1; c < kFittedColumns; ++c) others += kLineColumns[c].widthInX * x;
  // The vertical scroll bar a long order brings takes its share.
  const int room = lines->width() - 2 * lines->frameWidth() - lines->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  int name = kLineColumns[0].widthInX * x;
  if (room > 0 && name + others > room) name = std::max(kMinNameInX * x, room - others);
  lines->setColumnWidth(0, name);
}

// n is a line number. With n = 2 and 4 lines, row 1 is scrolled into view and rows 1 to 3 are
// redrawn. After the only line is deleted, n = 1 exceeds the count of 0 and just the count is set.
void CNarForm::RefreshRows(int32_t n) {
  CListView* lines = List(IDC_LINES);
  const int count = doc_->GetLineCount();
  lines->SetItemCount(count);
  if (n >= 1 && n <= count) {
    lines->EnsureVisible(n - 1);
    // The lines after a deleted one moved up, so they are drawn again too.
    lines->RedrawItems(n - 1, count - 1);
  }
}

void CNarForm::FillDelivery() {
  EnableItem(IDC_PRICE, cfg_.trelan.priceEditable != 0);
  QComboBox* box = Combo(IDC_DELIVERY);
  box->clear();
  for (int32_t k = 0;; ++k) {
    std::u16string name = doc_->GetDeliveryName(k);
    if (name.empty()) break;
    box->addItem(QString::fromStdU16String(name));
  }
  // The drop-down list is as wide as the longest option.
  const int widest = WidestOption(*box);
  box->view()->setMinimumWidth(widest + 2 * box->view()->frameWidth() +
                               box->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * LayoutMargin());
  FitDeliveryBox();
  Push();
}

std::u16string CNarForm::LineCell(int row, int column) const {
  // The list can ask for cells before the document is set and after EndProgram has dropped it.
  if (!doc_) return {};
  try {
    OrderLineRow r = doc_->LineRowAt(row + 1);
    switch (column) {
      // With recNo 0 the name stays blank, while the line's quantity, price and code are still
      // shown.
      case 0: return r.goods.recNo != 0 ? r.goods.name : std::u16string();
      case 1: return r.line.qty;
      case 2: return r.line.price;
      case 3: return r.line.code;
      case 4: return r.line.lineNo;
    }
  } catch (const CException&) {
    // A file error while drawing shows an empty cell; the next command on
    // the order reports it.
  }
  return {};
}

void CNarForm::OnInitialUpdate(CTrelanDoc* doc) {
  InitDialog();
  // Without its configuration the program cannot work: it ends as soon as
  // the message loop runs; the first show still completes.
  if (!cfg_.loaded && requestQuit_) requestQuit_();
  doc_ = doc;

  CListView* info = List(IDC_INFO);
  info->InsertColumn(u"", 32, ColumnAlign::Left);
  for (int row = 0; row < 3; ++row) info->InsertItem(row, u"");
  CListView* lines = List(IDC_LINES);
  std::vector<CListView::Column> lineColumns;
  for (const LineColumn& c : kLineColumns) lineColumns.push_back({c.header, c.widthInX, c.align});
  lines->InsertColumns(lineColumns);
  lines->SetCellSource([this](int row, int column) { return LineCell(row, column); });
  FitLineColumns();

  RunReportingFailures([this] {
    doc_->SelectOrder(0);
    FillDelivery();
    ResetEntry();
    ShowInfo();
  });

  // Settings that could not be read are not overwritten by the settings
  // dialogs: the program ends without asking for them.
  if (!cfg_.loaded) return;
  const LocalCfgRec& local = cfg_.local;
  if (local.oprCode == 0 || local.oprName[0] == 0) {
    RunReportingFailures([this] { EditOperator(cfg_, this); });
    if (cfg_.local.oprCode == 0 || cfg_.local.oprName[0] == 0) {
      SetFocusTo(IDC_CODE);
      EndProgram();
      return;
    }
  }
  if (cfg_.local.ftpAddress[0] == 0) RunReportingFailures([this] { EditFtp(cfg_, this); });
  SetFocusTo(IDC_HEADER);
}

// Moving on takes the focus from the current field, which sets off its leave handler; Enter in the
// code field thus runs OnCodeEntered.
void CNarForm::OnOK() {
  if (GetFocusId() != IDOK) NextDlgCtrl();
}

void CNarForm::OnSize(int /*cx*/, int /*cy*/) {
  StretchControls(this, 2, {IDC_INFO, IDC_LINES});
  AlignControls(this, kAlignLeft, 4, IDC_INFO, {IDC_CODE_LABEL, IDC_QTY_LABEL, IDC_TOTAL, IDC_NEW});
  AlignControls(this, kAlignRight, 4, IDC_INFO, {IDC_FIND, IDC_CLEAR, IDC_DELIVERY, IDC_SEND});
  // The controls under the lines keep to the foot of the form, and the
  // lines list grows down to them ("Dostava:" is the form's one static
  // without an id).
  DockControls(this, 6, {IDC_TOTAL, IDC_DELIVERY, IDC_NEW, IDC_HEADER, IDC_SEND, IDC_STATIC});
  StretchControlsDown(this, 1, IDC_TOTAL, {IDC_LINES});
  FitDeliveryBox();
  FitLineColumns();
}

void CNarForm::FitDeliveryBox() {
  QComboBox* box = Combo(IDC_DELIVERY);
  QWidget* label = findChild<QWidget*>(QString::number(IDC_STATIC), Qt::FindDirectChildrenOnly);
  if (!box) return;
  // Its chosen text whole where the form leaves room: the box grows to the
  // left, up to its label, never narrower than its template.
  const QRect r = box->geometry();
  const int left = label ? label->geometry().right() + 1 + LayoutMargin() / 2 : r.left();
  // The width its options ask now: the box's own size hint is the one of
  // its first show, which on a fresh folder is that of an empty list, so
  // the options the first download brought were cut ("Lično preuzim").
  const int widest = WidestOption(*box);
  QStyleOptionComboBox option;
  option.initFrom(box);
  const QSize text(widest, std::max(box->fontMetrics().height(), 14) + 2);
  const int asked = box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, box).width();
  const int least = TemplateRect(IDC_DELIVERY).width();
  const int width = std::max(least, std::min(std::max(least, asked), r.right() + 1 - left));
  box->setGeometry(r.right() + 1 - width, r.top(), width, r.height());
}

void CNarForm::OnCancel() {
  // Escape drops the line being typed (a loaded line stays stored as it
  // is) and starts the entry again at the code.
  if (!doc_ || endRequested_) return;
  RunReportingFailures([this] {
    ResetEntry();
    ShowInfo();
    GotoDlgCtrl(IDC_CODE);
  });
}

void CNarForm::OnCodeEntered() {
  if (!doc_ || !Pull()) return;
  LookUp();
  price_ = doc_->Roba().Current().cena;
  ShowInfo();
  if (codeText_ == u"0") return;
  if (UnknownCodeRefused()) {
    NoticeUnknownCode();
    return;
  }
  GotoDlgCtrl(IDC_QTY);
}

void CNarForm::OnQuantityLeft() {
  // Leaving the program needs no number from the field.
  if (doc_ && !exiting_) Pull();
}

void CNarForm::OnStoreLine() {
  if (!doc_ || !Pull()) return;
  if (RefusedAsSent()) {
    GotoDlgCtrl(IDC_CODE);
    return;
  }
  LookUp();
  const std::string code = GoodsCode();
  switch (CheckOrderLine(code, goodsFound_ != 0, qty_, price_, cfg_.trelan)) {
    case LineCheck::kRefusedCode:
      if (codeText_ != u"0") {
        ShowInfo();
        NoticeUnknownCode();
      } else {
        SetFocusTo(IDC_CODE);
      }
      return;
    case LineCheck::kRefusedQty:
      SetFocusTo(IDC_QTY);
      return;
    case LineCheck::kRefusedPrice:
      SetFocusTo(IsItemEnabled(IDC_PRICE) ? IDC_PRICE : IDC_CODE);
      return;
    case LineCheck::kAskZeroPrice:
      if (!ConfirmZeroPrice()) {
        // A disabled price field cannot take the focus: the quantity does.
        GotoDlgCtrl(IsItemEnabled(IDC_PRICE) ? IDC_PRICE : IDC_QTY);
        return;
      }
      break;
    case LineCheck::kAccepted:
      break;
  }
  const int32_t n = doc_->StoreLine(code.c_str(), qty_, price_);
  RefreshRows(n);
  ResetEntry();
  ShowInfo();
  GotoDlgCtrl(IDC_CODE);
}

void CNarForm::OnLoadLine() {
  if (!doc_) return;
  const int row = List(IDC_LINES)->GetSelectionMark();
  if (row < 0 || row >= doc_->GetLineCount()) return;
  selectedLine_ = row + 1;
  char code[ItemRec::kCodeWidth] = {};
  doc_->LoadLine(selectedLine_, code, &qty_, &price_);
  codeText_ = AnsiToWide(code, kCodeChars);
  if (codeText_.empty()) codeText_ = u"0";
  LookUp();
  ShowInfo();
  Push();
  GotoDlgCtrl(IDC_QTY);
}

void CNarForm::OnDeleteLine() {
  if (!doc_) return;
  if (selectedLine_ > 0) {
    if (RefusedAsSent()) {
      GotoDlgCtrl(IDC_QTY);
      return;
    }
    doc_->DeleteLine(selectedLine_);
    if (selectedLine_ > 1) --selectedLine_;
    RefreshRows(selectedLine_);
  }
  ResetEntry();
  ShowInfo();
  GotoDlgCtrl(IDC_CODE);
}

void CNarForm::OnGoodsSearch() {
  if (!doc_) return;
  CRbTraziDlg dlg(doc_->Roba(), this);
  if (dlg.DoModal() != IDOK) {
    GotoDlgCtrl(IDC_CODE);
    return;
  }
  const std::u16string chosen = dlg.chosenCode;
  if (chosen.empty()) return;
  codeText_ = chosen;
  price_ = doc_->Roba().Current().cena;
  Push();
  Pull();
  LookUp();
  ShowInfo();
  GotoDlgCtrl(IDC_QTY);
}

void CNarForm::OnSetDelivery() {
  if (!doc_ || !Pull()) return;
  if (deliveryIndex_ != doc_->GetDelivery() && RefusedAsSent()) {
    deliveryIndex_ = doc_->GetDelivery();
    Push();
    return;
  }
  doc_->SetDelivery(deliveryIndex_);
}

void CNarForm::OnHeader() {
  if (!doc_ || !Pull()) return;
  CZaglavDlg dlg(*doc_, cfg_, this);
  dlg.customerCode = doc_->GetCustomer();
  dlg.paymentTerm = doc_->GetPaymentTerm();
  if (dlg.DoModal() == IDOK && dlg.customerCode != 0) {
    doc_->SetCustomer(dlg.customerCode);
    doc_->SetPaymentTerm(dlg.paymentTerm);
    Push();
    ShowOwner();
    GotoDlgCtrl(IDC_CODE);
  }
}

void CNarForm::OnSend() {
  if (!doc_) return;
  doc_->SendOrder(doc_->GetCurrentOrderIndex());
  doc_->SelectOrder(doc_->GetCurrentOrderIndex());
  // Selecting the order again empties the document's working line; a line
  // still loaded in the entry fields is loaded again, so that "OK" replaces
  // it instead of adding a copy.
  if (selectedLine_ > 0) {
    char code[ItemRec::kCodeWidth];
    double qty, price;
    doc_->LoadLine(selectedLine_, code, &qty, &price);
  }
  ShowOwner();
}

void CNarForm::OnNewOrder() {
  if (!doc_) return;
  // An order without lines, or one already sent, is left without asking. With 3 unsent lines the
  // question appears, and any answer but Yes keeps the order and the entry as they are.
  if (doc_->GetLineCount() >= 1 && !doc_->IsCurrentOrderSent() &&
      ShowMessage(kUnsentQuestion, MsgButtons::YesNo, MsgIcon::None) != MsgResult::Yes)
    return;
  doc_->SelectOrder(0);
  CListView* lines = List(IDC_LINES);
  lines->SetItemCount(0);
  lines->viewport()->update();
  ResetEntry();
  ShowInfo();
  SetFocusTo(IDC_HEADER);
}

void CNarForm::OnOrders() {
  if (!doc_) return;
  const int32_t before = doc_->GetCurrentOrderIndex();
  COrdersDlg dlg(*doc_, this);
  const int result = dlg.DoModal();
  // Cancel does not undo what was done inside the dialog, so a changed order index also forces a
  // redraw.
  if (result == IDOK || doc_->GetCurrentOrderIndex() != before) ShowCurrentOrder();
}

void CNarForm::ShowCurrentOrder() {
  if (!doc_) return;
  CListView* lines = List(IDC_LINES);
  const int count = doc_->GetLineCount();
  lines->SetItemCount(count);
  if (count > 0) lines->RedrawItems(0, count - 1);
  ResetEntry();
  ShowInfo();
  SetFocusTo(IDC_HEADER);
}

void CNarForm::OnDownload() {
  if (!doc_) return;
  doc_->DownloadData();
  FillDelivery();
  // New goods may have changed the names of the lines shown.
  const int count = doc_->GetLineCount();
  if (count > 0) List(IDC_LINES)->RedrawItems(0, count - 1);
}

void CNarForm::OnExit() {
  if (endRequested_) return;
  // The fields being left are not checked: nothing typed in them is kept.
  exiting_ = true;
  SetFocusTo(IDC_CODE);
  exiting_ = false;
  EndProgram();
}

// The order matters. The flag goes first, so that RunGuarded skips its focus repair. doc_ is
// cleared before the list is touched and before the owner destroys the document, so that neither a
// cell nor a handler reaches a dead object.
void CNarForm::EndProgram() {
  endRequested_ = true;
  CListView* lines = List(IDC_LINES);
  doc_ = nullptr;
  lines->SetItemCount(0);
  if (closeDocument_) closeDocument_();
  if (requestQuit_) requestQuit_();
}

bool CNarForm::OnMenuCommand(int command) {
  std::function<void()> run;
  switch (command) {
    case ID_NEW_ORDER:
    case ID_FILE_NEW: run = [this] { OnNewOrder(); }; break;
    case ID_SEND_ORDER: run = [this] { OnSend(); }; break;
    case ID_ORDERS: run = [this] { OnOrders(); }; break;
    case ID_DOWNLOAD: run = [this] { OnDownload(); }; break;
    case ID_SET_OPERATOR: run = [this] { EditOperator(cfg_, this); }; break;
    case ID_SET_FTP: run = [this] { EditFtp(cfg_, this); }; break;
    case ID_SET_RETENTION: run = [this] { EditRetention(cfg_, this); }; break;
    case ID_APP_EXIT: run = [this] { OnExit(); }; break;
    default: return false;
  }
  if (!endRequested_) RunReportingFailures(run);
  return true;
}

}  // namespace trelan::ui
