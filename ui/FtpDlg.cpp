#include "ui/FtpDlg.h"

#include "data/CfgFiles.h"
#include "sync/FtpConnect.h"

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
  DDX_Text(dx, IDC_FTP_ADDRESS, m_address);
  DDV_MaxChars(dx, m_address, kAddressChars);
  DDX_Text(dx, IDC_FTP_USER, m_user);
  DDV_MaxChars(dx, m_user, kUserChars);
  DDX_Text(dx, IDC_FTP_PASSWORD, m_password);
  DDV_MaxChars(dx, m_password, kPasswordChars);
  DDX_Text(dx, IDC_FTP_PORT, m_port);
  // Only the low 16 bits reach the connection: 65557 would quietly be port 21.
  DDV_MinMaxInt(dx, m_port, kMinFtpPort, kMaxFtpPort);
  DDX_Text(dx, IDC_FTP_DATA, m_dataFolder);
  DDV_MaxChars(dx, m_dataFolder, kDataFolderChars);
  DDX_Text(dx, IDC_FTP_ORDERS, m_orderFolder);
  DDV_MaxChars(dx, m_orderFolder, kOrderFolderChars);
}

void CFtpDlg::OnTest() {
  if (!UpdateData(true)) return;
  FtpSettings settings;
  settings.address = m_address;
  settings.user = m_user;
  settings.password = m_password;
  settings.port = m_port;
  settings.dataFolder = m_dataFolder;
  settings.orderFolder = m_orderFolder;
  RunFtpTest(settings);
}

}  // namespace trelan::ui
