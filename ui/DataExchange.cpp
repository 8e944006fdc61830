/*
 * Moves values between a dialog's controls and variables, reading the controls when
 * saveAndValidate is set and filling them otherwise. Each DDX function first records its control
 * in the exchange, and a DDV check that follows relies on that record. A refused value brings a
 * message, returns the focus to the control and ends the transfer by an exception.
 */
#include "ui/DataExchange.h"

#include <QCheckBox>
#include <QComboBox>

#include "data/InputChecks.h"
#include "platform/Number.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "ui/Dialog.h"

namespace trelan::ui {
namespace {

// Set while a refused transfer puts the focus back on its control.
int refocusing = 0;

void Prompt(const std::u16string& text) { ShowMessage(text, MsgButtons::Ok, MsgIcon::Exclamation); }

}  // namespace

bool RefocusingAfterRefusal() { return refocusing > 0; }

void CDataExchange::PrepareCtrl(int id) {
  lastControl = id;
  lastIsEdit = false;
}

void CDataExchange::PrepareEditCtrl(int id) {
  lastControl = id;
  lastIsEdit = true;
}

// Never returns, so callers need no exit of their own after it. A missing control only skips the
// focus step.
void CDataExchange::Fail() {
  if (dialog->GetDlgItem(lastControl)) {
    ++refocusing;
    if (lastIsEdit)
      dialog->GotoDlgCtrl(lastControl);
    else
      dialog->SetFocusTo(lastControl);
    // Lowered before the throw, so RefocusingAfterRefusal is true only during the focus change.
    --refocusing;
  }
  throw DataExchangeFailure{};
}

bool ParseNumber(const std::u16string& text, double* value) { return ParseDecimal(text, value); }

// Gives 107.99 as "107.99" and 5 as "5"; from 1e15 on the exponent form appears.
std::u16string FormatNumber(double value) { return WFormat("%.15g", value); }

void DDX_Text(CDataExchange& dx, int id, int32_t& value) {
  dx.PrepareEditCtrl(id);
  if (dx.saveAndValidate) {
    // Parsed into a local, so a refused text leaves value unchanged.
    int32_t v = 0;
    if (auto refusal = CheckIntegerText(dx.dialog->GetDlgItemText(id), &v)) {
      Prompt(*refusal);
      dx.Fail();
    }
    value = v;
  } else {
    dx.dialog->SetDlgItemText(id, WFormat("%d", value));
  }
}

void DDX_Text(CDataExchange& dx, int id, double& value) {
  dx.PrepareEditCtrl(id);
  if (dx.saveAndValidate) {
    double v = 0;
    if (!ParseNumber(dx.dialog->GetDlgItemText(id), &v)) {
      Prompt(kPromptParseReal);
      dx.Fail();
    }
    value = v;
  } else {
    dx.dialog->SetDlgItemText(id, FormatNumber(value));
  }
}

void DDX_Text(CDataExchange& dx, int id, std::u16string& value) {
  dx.PrepareEditCtrl(id);
  if (dx.saveAndValidate)
    value = dx.dialog->GetDlgItemText(id);
  else
    dx.dialog->SetDlgItemText(id, value);
}

// A missing box leaves value alone. Any nonzero value ticks the box, but reads back as 1.
void DDX_Check(CDataExchange& dx, int id, int32_t& value) {
  dx.PrepareCtrl(id);
  QCheckBox* box = dx.dialog->Check(id);
  if (!box) return;
  if (dx.saveAndValidate)
    value = box->isChecked() ? 1 : 0;
  else
    box->setChecked(value != 0);
}

void DDX_CBIndex(CDataExchange& dx, int id, int32_t& index) {
  dx.PrepareCtrl(id);
  QComboBox* combo = dx.dialog->Combo(id);
  if (!combo) return;
  if (dx.saveAndValidate) {
    if (combo->isEditable()) {
      // The item whose text the edit part holds (as the list finds an exact
      // string: without regard to case), else none.
      index = combo->findText(combo->currentText(), Qt::MatchFixedString);
    } else {
      index = combo->currentIndex();
    }
  } else {
    // An index outside the list selects nothing: with three items, 3 becomes -1. An editable combo
    // is then emptied too.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    if (combo->isEditable() && combo->currentIndex() < 0) combo->setEditText(QString());
  }
}

void DDV_MinMaxInt(CDataExchange& dx, int32_t value, int32_t minVal, int32_t maxVal) {
  if (!dx.saveAndValidate) return;
  if (auto refusal = CheckRange(value, minVal, maxVal)) {
    Prompt(*refusal);
    dx.Fail();
  }
}

// When filling, this limits the last recorded control, so it must directly follow that control's
// DDX_Text.
void DDV_MaxChars(CDataExchange& dx, const std::u16string& value, int maxChars) {
  if (!dx.saveAndValidate) {
    dx.dialog->LimitText(dx.lastControl, maxChars);
    return;
  }
  if (auto refusal = CheckMaxChars(value, static_cast<size_t>(maxChars))) {
    Prompt(*refusal);
    dx.Fail();
  }
}

}  // namespace trelan::ui
