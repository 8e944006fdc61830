// The program's window against vsftpd that requires TLS: the download and
// the send run on the window's worker over the encrypted connection, and a
// certificate that does not verify is named in the failure's report.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/CfgFiles.h"
#include "ftp/FtpException.h"
#include "sync/TrelanDoc.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/ui/AppFixture.h"
#include "tests/ui/UiTest.h"
#include "ui/Resource.h"

namespace trelan {
namespace {

using test::FtpServer;

TEST(TlsWindowTest, DownloadAndSendFromTheWindowGoOverTlsAndAnUntrustedServerIsNamed) {
  if (std::string why = FtpServer::MissingTls(FtpServer::Kind::vsftpd); !why.empty()) GTEST_SKIP() << why;
  std::string why;
  const std::string certs = FtpServer::Certificates(&why);
  ASSERT_FALSE(certs.empty()) << why;
  FtpServer server;
  server.tlsCertificate = certs + "good.pem";
  ASSERT_TRUE(server.Start(FtpServer::Kind::vsftpd, &why)) << why;
  test::ScratchFolder dir;
  test::ScriptedUi ui;
  test::ScriptedDialogs dialogs;
  test::ScriptedMenus menus;

  LocalCfgRec local;
  local.SetDefaults();
  test::SetOperator(local);
  test::UseServer(local, server);
  SetFieldText(local.ftpAddress, u"ftpes://" + server.address());
  SetFieldText(local.ftpDataFolder, u"data");
  SetFieldText(local.ftpOrderFolder, u"pub/orders");
  test::WriteSettings(dir.path(), test::CentralSettings(), local);
  test::WriteTables(dir.path(), test::Customers(), test::Goods());
  server.AddFile("data/ppc01000.zip", test::BaseArchive(test::Customers(), test::Goods(), test::CentralSettings()));
  test::RunningApp app;
  ASSERT_TRUE(app.Start());

  // No FtpCa.pem: the company's authority is unknown to the system's store.
  const std::string localBefore = test::ReadFileBytes(dir.File("Local.cfg"));
  test::PressKey(Qt::Key_D, Qt::ControlModifier);
  ASSERT_EQ(ui.Texts().size(), 1u);
  EXPECT_NE(ui.Texts()[0].find("\n" + test::U8(CFTPException::CauseText(CFTPException::certUntrusted))),
            std::string::npos)
      << ui.Texts()[0];
  EXPECT_EQ(test::ReadFileBytes(dir.File("Local.cfg")), localBefore);
  EXPECT_EQ(server.CommandCount("USER"), 0);

  std::filesystem::copy_file(certs + "ca.pem", dir.File("FtpCa.pem"));
  ui.shown.clear();
  test::PressKey(Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Preuzimanje podataka je uspešno završeno."});

  ui.shown.clear();
  app.doc().SetCustomer(1043);
  app.EnterCode("10025");
  test::TypeKeys("1");
  test::Click(app.form(), ui::IDC_STORE);
  test::Click(app.form(), ui::IDC_SEND);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Narudžbina je uspešno poslata."});
  EXPECT_TRUE(server.Exists("pub/orders/01200345.txt"));
  // Every login after the first, refused handshake went inside TLS.
  EXPECT_EQ(server.CommandCount("AUTH"), 3);
  EXPECT_EQ(server.CommandCount("USER"), 2);
  EXPECT_EQ(server.CommandCount("PROT"), 2);
}

}  // namespace
}  // namespace trelan
