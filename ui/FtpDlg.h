// CFtpDlg: the FTP connection — address, user, password, port, the server
// folder of the data updates and the one for sent orders — with "Test",
// which tries to log in with the values as typed. EditFtp (Settings.h) runs
// it on the configuration.
#pragma once

#include "sync/FtpConnect.h"
#include "ui/Dialog.h"

namespace trelan::ui {

class CFtpDlg : public CDialog {
  Q_OBJECT
public:
  explicit CFtpDlg(QWidget* parent = nullptr);

  FtpSettings settings;

  // Pulls the six fields and runs the settings' login test with them
  // (RunFtpTest): the login and the two folders, or the FTP failure's
  // report. Saves nothing and leaves the dialog open.
  void OnTest();

protected:
  // Texts are limited to what their configuration fields hold (255
  // characters for the address and folders, 63 for user and password); the
  // port must be a port number, 1..65535.
  void DoDataExchange(CDataExchange& dx) override;
};

}  // namespace trelan::ui
