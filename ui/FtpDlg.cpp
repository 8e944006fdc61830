/*
 * Carries the six connection values between the dialog's controls and settings, and checks each
 * right after its transfer. OnTest goes through the same exchange before it tries the login, so
 * the test runs on what is typed.
 */
#include "ui/FtpDlg.h"

#include "data/CfgFiles.h"

namespace trelan::ui {
namespace {

// The limits are derived from the record's fields, so a changed field length is followed here by
// itself.
constexpr int kAddressChars = FieldChars(&LocalCfgRec::ftpAddress);
constexpr int kUserChars = FieldChars(&LocalCfgRec::ftpUser);
constexpr int kPasswordChars = FieldChars(&LocalCfgRec::ftpPassword);
constexpr int kDataFolderChars = FieldChars(&LocalCfgRec::ftpDataFolder);
constexpr int kOrderFolderChars = FieldChars(&LocalCfgRec::ftpOrderFolder);

}  // namespace

CFtpDlg::CFtpDlg(QWidget* parent) : CDialog(IDD_FTP, parent) {
  OnCommand(IDC_FTP_TEST, [this] { OnTest(); });
}

void CFtpDlg::DoDataExchange(CDataExchange& dx) {
  DDX_Text(dx, IDC_FTP_ADDRESS, settings.address);
  DDV_MaxChars(dx, settings.address, kAddressChars);
  DDX_Text(dx, IDC_FTP_USER, settings.user);
  DDV_MaxChars(dx, settings.user, kUserChars);
  DDX_Text(dx, IDC_FTP_PASSWORD, settings.password);
  DDV_MaxChars(dx, settings.password, kPasswordChars);
  DDX_Text(dx, IDC_FTP_PORT, settings.port);
  // Only the low 16 bits reach the connection: 65557 would quietly be port 21.
  DDV_MinMaxInt(dx, settings.port, kMinFtpPort, kMaxFtpPort);
  DDX_Text(dx, IDC_FTP_DATA, settings.dataFolder);
  DDV_MaxChars(dx, settings.dataFolder, kDataFolderChars);
  DDX_Text(dx, IDC_FTP_ORDERS, settings.orderFolder);
  DDV_MaxChars(dx, settings.orderFolder, kOrderFolderChars);
}

void CFtpDlg::OnTest() {
  // A failed exchange ends the test before any login is tried.
  if (!UpdateData(true)) return;
  RunFtpTest(settings);
}

}  // namespace trelan::ui
