// COprDlg: the operator — code, name and the number of the operator's next
// order. EditOperator (Settings.h) runs it on the configuration.
#pragma once

#include <cstdint>
#include <string>

#include "ui/Dialog.h"

namespace trelan::ui {

class COprDlg : public CDialog {
  Q_OBJECT
public:
  explicit COprDlg(QWidget* parent = nullptr);

  int32_t oprCode = 0;
  std::u16string oprName;
  int32_t nextOrderNo = 0;

protected:
  void DoDataExchange(CDataExchange& dx) override;
  // Pull with validation (code 1..999, name at most 39 characters, next
  // number 1..99999); an empty name is refused with its message. The dialog
  // stays open on any refusal.
  void OnOK() override;
};

}  // namespace trelan::ui
