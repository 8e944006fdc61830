#include "ui/FtpDlg.h"

#include "data/CfgFiles.h"

namespace trelan::ui {
namespace {

// What a text field of the settings record holds: its characters less the
// terminator (the same limits as `trelan-cli config set`).
constexpr int kAddressChars = sizeof(LocalCfgRec::ftpAddress) / sizeof(char16_t) - 1;
constexpr int kUserChars = sizeof(LocalCfgRec::ftpUser) / sizeof(char16_t) - 1;
constexpr int kPasswordChars = sizeof(LocalCfgRec::ftpPassword) / sizeof(char16_t) - 1;
constexpr int kDataFolderChars = sizeof(LocalCfgRec::ftpDataFolder) / sizeof(char16_t) - 1;
constexpr int kOrderFolderChars = sizeof(LocalCfgRec::ftpOrderFolder) / sizeof(char16_t) - 1;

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
  if (!UpdateData(true)) return;
  RunFtpTest(settings);
}

}  // namespace trelan::ui
