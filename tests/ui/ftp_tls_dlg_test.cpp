// The FTP dialog with an address that asks for an encrypted connection: its
// "Test" names a certificate that does not verify as the cause, and OK keeps
// the address as typed.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/CfgFiles.h"
#include "ftp/FtpException.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTest.h"
#include "ui/Resource.h"
#include "ui/Settings.h"

namespace trelan::ui {
namespace {

using test::Click;
using test::TypeInto;

TEST(FtpTlsDialogTest, TestNamesAnUntrustedCertificateAndOkKeepsTheEncryptedAddress) {
  using test::FtpServer;
  std::string missing = FtpServer::MissingTls(FtpServer::Kind::vsftpd);
  if (!missing.empty()) GTEST_SKIP() << missing;
  std::string why;
  const std::string certs = FtpServer::Certificates(&why);
  ASSERT_FALSE(certs.empty()) << why;
  test::ScratchFolder folder;
  theCfg.Load();
  test::ScriptedUi ui;
  test::ScriptedDialogs dialogs;
  FtpServer server;
  server.tlsCertificate = certs + "good.pem";
  ASSERT_TRUE(server.Start(FtpServer::Kind::vsftpd, &why)) << why;

  const std::string untrusted = test::U8(CFTPException::CauseText(CFTPException::certUntrusted));
  dialogs.Expect([&](CDialog& d) {
    TypeInto(d, IDC_FTP_ADDRESS, "ftpes://127.0.0.1");
    TypeInto(d, IDC_FTP_USER, QString::fromStdString(server.userUtf8()));
    TypeInto(d, IDC_FTP_PASSWORD, QString::fromStdString(server.passwordUtf8()));
    TypeInto(d, IDC_FTP_PORT, QString::number(server.port()));
    // Nothing in the program folder, and the system's store does not know
    // the company's authority.
    Click(d, IDC_FTP_TEST);
    ASSERT_EQ(ui.Texts().size(), 1u);
    EXPECT_EQ(ui.Texts()[0].rfind("FTP greška:\nNije uspelo logovanje na ftp server.\n", 0), 0u) << ui.Texts()[0];
    EXPECT_NE(ui.Texts()[0].find(untrusted), std::string::npos) << ui.Texts()[0];
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(ui.waitDepth, 0);
    EXPECT_FALSE(d.IsEnded());
    EXPECT_EQ(server.CommandCount("USER"), 0);

    std::filesystem::copy_file(certs + "ca.pem", folder.File("FtpCa.pem"));
    ui.shown.clear();
    Click(d, IDC_FTP_TEST);
    ASSERT_EQ(ui.Texts().size(), 1u);
    EXPECT_EQ(ui.Texts()[0].rfind("Uspelo je logovanje na FTP server.", 0), 0u) << ui.Texts()[0];
    EXPECT_EQ(server.CommandCount("AUTH"), 2);
    Click(d, IDOK);
  });
  EXPECT_TRUE(EditFtp(theCfg));
  theCfg.Load();
  EXPECT_EQ(FieldText(theCfg.local.ftpAddress), u"ftpes://127.0.0.1");
  for (const std::string& text : ui.Texts()) EXPECT_EQ(text.find(server.passwordUtf8()), std::string::npos);
}

}  // namespace
}  // namespace trelan::ui
