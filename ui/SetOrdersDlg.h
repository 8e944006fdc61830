// CSetOrdersDlg: order retention — the automatic deletion switch and how
// long unsent and sent orders are kept (a period and its unit: 0 minutes,
// 1 hours, 2 days). EditRetention (Settings.h) runs it on the configuration.
#pragma once

#include <cstdint>

#include "ui/Dialog.h"

namespace trelan::ui {

class CSetOrdersDlg : public CDialog {
  Q_OBJECT
public:
  explicit CSetOrdersDlg(QWidget* parent = nullptr);

  int32_t autoDelete = 1;
  int32_t keepUnsent = 0;
  int32_t keepUnsentUnit = 0;
  int32_t keepSent = 0;
  int32_t keepSentUnit = 0;

protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  // Pull; a negative period or a unit that is none of the three items
  // (typed into the unit box) is refused with its message and the dialog
  // stays open, because such a span would let the clean-up delete every
  // order. Disabled fields are returned unchanged.
  void OnOK() override;

private:
  // The two periods and their units are enabled exactly while the switch
  // is on.
  void EnablePeriods();
};

}  // namespace trelan::ui
