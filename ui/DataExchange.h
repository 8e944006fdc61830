// The framework's data exchange: a screen's DoDataExchange moves its
// members into its controls or, with validation, its controls into its
// members (CDialog::UpdateData). A value that is refused shows the
// framework's prompt (data/InputChecks.h) once, puts the focus on its
// control and ends the transfer there.
#pragma once

#include <cstdint>
#include <string>

namespace trelan::ui {

class CDialog;

// Transfers between controls and members, in the direction given.
class CDataExchange {
public:
  CDataExchange(CDialog* owner, bool save) : dialog(owner), saveAndValidate(save) {}
  // The control that the next checks concern.
  void PrepareCtrl(int id);
  void PrepareEditCtrl(int id);
  // Puts the focus on the prepared control (selecting an edit's text) and
  // ends the transfer; the caller has shown its prompt.
  [[noreturn]] void Fail();

  CDialog* dialog;
  bool saveAndValidate;
  int lastControl = 0;
  bool lastIsEdit = false;
};

// Data exchange. On save a text that does not parse shows the framework's
// prompt (exclamation icon) once and fails the transfer at that control.
// Integers: "Enter an integer."; numbers (doubles, "." as decimal point,
// shown with up to 15 significant digits): "Enter a number.".
void DDX_Text(CDataExchange& dx, int id, int32_t& value);
void DDX_Text(CDataExchange& dx, int id, double& value);
void DDX_Text(CDataExchange& dx, int id, std::u16string& value);
// A check box as 0 / 1.
void DDX_Check(CDataExchange& dx, int id, int32_t& value);
// A combo box's selection index; -1 when none, or when the text typed into
// its edit part is not one of its items.
void DDX_CBIndex(CDataExchange& dx, int id, int32_t& index);
// On save: "Enter an integer between %1 and %2." for a value out of range.
void DDV_MinMaxInt(CDataExchange& dx, int32_t value, int32_t minVal, int32_t maxVal);
// On load: limits the edit to maxChars characters; on save: "Enter no more
// than %1 characters." for a longer text.
void DDV_MaxChars(CDataExchange& dx, const std::u16string& value, int maxChars);

// A number as the data exchange parses it: the program's one number
// grammar (platform/Number.h); false for anything else.
bool ParseNumber(const std::u16string& text, double* value);
// A number as the data exchange shows it ("%.15g").
std::u16string FormatNumber(double value);

// Ends a transfer at the control that refused its value (CDataExchange::Fail
// throws it, CDialog::UpdateData catches it).
struct DataExchangeFailure {};

// True while a refused transfer puts the focus back on its control: that
// move is not the operator leaving a field.
bool RefocusingAfterRefusal();

}  // namespace trelan::ui
