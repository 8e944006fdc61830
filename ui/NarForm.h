// CNarForm: the order entry form, the program's only view. It shows the
// document's current order (template 102): the entry fields of one line
// (goods code, quantity, price), the goods information, the order's lines
// with the running total, the delivery option, and the buttons for a new
// order, the order header and sending. It is also the command target of the
// main menu (new order, stored orders, download, send, the three settings
// dialogs, exit).
//
// The form keeps only the state of its entry fields; the order lives in the
// document, which writes every change through at once. Enter walks the tab
// stops in template order (on a push button it presses it); leaving the
// code field looks the code up and, for a real code, moves on to the
// quantity, so that a barcode scanner's digits and Enter land the operator
// in the quantity field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/Dialog.h"

namespace trelan {
class CfgFiles;
class CTrelanDoc;
}  // namespace trelan

namespace trelan::ui {

class CNarForm : public CFormView {
  Q_OBJECT
public:
  // cfg: the program's configuration; the settings dialogs change it.
  explicit CNarForm(CfgFiles& cfg, QWidget* parent = nullptr);
  ~CNarForm() override;

  // What the form asks of its owner: destroy the document (the tables close
  // their files) and end the program (a quit posted to the message loop).
  // Both default to doing nothing; the application sets them.
  void SetCloseDocument(std::function<void()> close) { closeDocument_ = std::move(close); }
  void SetRequestQuit(std::function<void()> quit) { requestQuit_ = std::move(quit); }

  // The first show: a new empty order, the operator dialog when no
  // operator is set (ending the program when there is still none), the FTP
  // dialog when no server address is set, the focus on "Zaglavlje".
  void OnInitialUpdate(CTrelanDoc* doc);

  // The commands of the menu, the soft keys and the accelerators that the
  // form handles; false for a command that is not the form's.
  bool OnMenuCommand(int command);

  // True once the form has asked for the program's end (no operator at the
  // first show, or "Kraj rada"); the document is gone then.
  bool EndRequested() const { return endRequested_; }
  CTrelanDoc* Document() const { return doc_; }

  // The entry state, for the tests and the screenshots.
  const std::u16string& CodeText() const { return codeText_; }
  double Quantity() const { return qty_; }
  double Price() const { return price_; }
  int32_t DeliveryIndex() const { return deliveryIndex_; }
  int32_t GoodsFound() const { return goodsFound_; }
  int32_t SelectedLine() const { return selectedLine_; }
  // Whose order the form shows and its state, as the window's caption
  // carries it: "Nova" or "Poslata br. N <sent time>", then the customer's
  // code and name ("bez kupca" while none is chosen).
  std::u16string OwnerText() const;

  // Shows the document's current order afresh (after another part of the
  // program changed it): its lines, a new entry, the focus on "Zaglavlje".
  void ShowCurrentOrder();

  // The commands themselves (each handles the failures it raises).
  void OnNewOrder();
  void OnHeader();
  void OnSend();
  void OnOrders();
  void OnDownload();
  void OnExit();

protected:
  // The framework's initialisation; the form sets the focus itself.
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  // The dialog manager's OK command, which is what Enter becomes outside a
  // push button: move on to the next control.
  void OnOK() override;
  // Escape: drops the line being typed, back to the code field.
  void OnCancel() override;
  void OnSize(int cx, int cy) override;

private:
  void OnCodeEntered();
  void OnQuantityLeft();
  void OnStoreLine();
  void OnLoadLine();
  void OnDeleteLine();
  void OnGoodsSearch();
  void OnSetDelivery();

  // The named steps of the form.
  bool Pull();
  void Push();
  void LookUp();
  void ResetEntry();
  void ShowInfo();
  void RefreshRows(int32_t n);
  void FillDelivery();
  // The caption: OwnerText.
  void ShowOwner();
  // A code the goods table does not know, with unknown goods not allowed.
  bool UnknownCodeRefused() const;
  // A beep, the information naming the code, the code field selected.
  void NoticeUnknownCode();
  // Shows the refusal and returns true when the current order was sent.
  bool RefusedAsSent();
  // Name, quantity and price within the list's width.
  void FitLineColumns();
  // The delivery box as wide as its chosen text where the form has room.
  void FitDeliveryBox();
  // The code text as the goods table takes it: 8-bit, at most 14 bytes.
  std::string GoodsCode() const;
  // The text of one cell of the order's lines (row and column from 0).
  std::u16string LineCell(int row, int column) const;

  // Registers a handler of a control's command that reports the failures it
  // raises.
  void Handle(int id, void (CNarForm::*handler)());
  // Runs a command: a CException that leaves it is reported in a message
  // box (a refused change to a sent order shows the order as stored). The
  // boxes and dialogs it opens give the focus back themselves (FocusKeeper).
  void RunReportingFailures(const std::function<void()>& command);
  // Ends the document and asks for the program's end.
  void EndProgram();

  CfgFiles& cfg_;
  CTrelanDoc* doc_ = nullptr;
  std::function<void()> closeDocument_;
  std::function<void()> requestQuit_;
  bool endRequested_ = false;
  bool exiting_ = false;

  std::u16string codeText_ = u"0";
  double qty_ = 0;
  double price_ = 0;
  int32_t deliveryIndex_ = 0;
  int32_t goodsFound_ = 0;
  int32_t selectedLine_ = 0;
};

}  // namespace trelan::ui
