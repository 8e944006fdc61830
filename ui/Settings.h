// The three settings operations of the configuration: each puts the current
// values of its fields of theCfg.local into its dialog, runs it modally and,
// on OK, copies the values back and saves "Local.cfg" (SaveLocal); on Cancel
// nothing changes. A save that fails raises MFileException (the changed
// values stay in memory for the next save). parent: the window the dialog
// belongs to (the active one when null). Each returns true on OK.
#pragma once

class QWidget;

namespace trelan::ui {

// oprCode, oprName, nextOrderNo.
bool EditOperator(QWidget* parent = nullptr);
// ftpAddress, ftpUser, ftpPassword, ftpPort, ftpDataFolder, ftpOrderFolder.
bool EditFtp(QWidget* parent = nullptr);
// autoDelete, keepUnsent, keepUnsentUnit, keepSent, keepSentUnit.
bool EditRetention(QWidget* parent = nullptr);

}  // namespace trelan::ui
