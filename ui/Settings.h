// The three settings operations of the configuration: each puts the current
// values of its fields of cfg.local into its dialog, runs it modally and,
// on OK, copies the values back and saves "Local.cfg" (cfg.SaveLocal); on
// Cancel nothing changes. A save that fails raises MFileException (the changed
// values stay in memory for the next save). parent: the window the dialog
// belongs to (the active one when null). Each returns true on OK.
#pragma once

class QWidget;

namespace trelan {
class CfgFiles;
}

namespace trelan::ui {

// oprCode, oprName, nextOrderNo.
bool EditOperator(CfgFiles& cfg, QWidget* parent = nullptr);
// ftpAddress, ftpUser, ftpPassword, ftpPort, ftpDataFolder, ftpOrderFolder.
bool EditFtp(CfgFiles& cfg, QWidget* parent = nullptr);
// autoDelete, keepUnsent, keepUnsentUnit, keepSent, keepSentUnit.
bool EditRetention(CfgFiles& cfg, QWidget* parent = nullptr);

}  // namespace trelan::ui
