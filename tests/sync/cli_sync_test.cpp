// trelan-cli's order, send, download and ftp-test commands, run as a
// separate process against a real FTP server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "data/CfgFiles.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"

namespace trelan {
namespace {

using test::FtpServer;

// Gives each test a program folder prepared on disk and a running FTP server, then drives
// trelan-cli through Cli. The tests share nothing with that process but the folder and the server,
// so settings count only once SaveLocal has written them. When the binary or pyftpdlib is missing,
// SetUp skips the test.
class CliSyncTest : public ::testing::Test {
protected:
  void SetUp() override {
    cli = std::string(TRELAN_BINARY_DIR) + "/trelan-cli";
    if (!test::FileExists(cli)) GTEST_SKIP() << "trelan-cli is not built";
    std::string missing = FtpServer::Missing(FtpServer::Kind::pyftpdlib);
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::string why;
    ASSERT_TRUE(server.Start(FtpServer::Kind::pyftpdlib, &why)) << why;

    TrelanCfgRec central;
    central.orderFileLines = 0;
    central.orderLinePrices = 1;
    // This reloads theCfg, so it comes before the edits to theCfg.local below.
    test::WriteTrelanCfg(dir.path(), central);
    LocalCfgRec& local = theCfg.local;
    local.oprCode = 7;
    SetFieldText(local.oprName, u"Ana");
    local.nextOrderNo = 42;
    test::UseServer(local, server);
    SetFieldText(local.ftpOrderFolder, u"pub/orders");
    SetFieldText(local.ftpDataFolder, u"data");
    theCfg.SaveLocal();
    test::WriteRecordFile(dir.File("RobaPc.dat"),
                          std::vector<RobaRec>{test::Roba("A1", "Prvi", 10), test::Roba("B2", "Drugi", 0)});
    test::WriteRecordFile(dir.File("KupacPc.dat"), std::vector<KupacRec>{test::Kupac(1043, "Kupac")});
    // The tables index their data files when the program first opens them
    // after a download; here the index is built by a base archive.
    server.AddFile("data/ppc01000.zip",
                   test::ZipBytes({{"KupacPc.dat", test::ReadFileBytes(dir.File("KupacPc.dat"))},
                                   {"RobaPc.dat", test::ReadFileBytes(dir.File("RobaPc.dat"))}}));
  }

  // Runs trelan-cli on the folder; stdout and stderr go to *out.
  int Cli(const std::string& args, std::string* out = nullptr) {
    std::string text;
    int rc = test::RunCommand(cli + " --folder " + dir.path() + " " + args + " 2>&1", &text);
    // Checked on each run, whatever the command: the server's password must not turn up in stdout
    // or stderr.
    EXPECT_EQ(text.find(server.passwordUtf8()), std::string::npos) << text;
    if (out) *out = text;
    return rc;
  }

  // Declared first and so destroyed last: the folder outlives the server and the message service.
  test::ScratchFolder dir;
  test::ScriptedUi ui;
  FtpServer server;
  std::string cli;
};

// Follows one order through entry, editing, sending, resending and deletion. Exit status 0 means
// done, 1 refused or failed, and 2 an argument that cannot be parsed, such as "--set x".
TEST_F(CliSyncTest, OrderLifeFromEntryToSend) {
  std::string out;
  ASSERT_EQ(Cli("download", &out), 0) << out;
  EXPECT_NE(out.find("Preuzimanje podataka je uspešno završeno."), std::string::npos) << out;
  EXPECT_NE(out.find("ppc01000.zip (1/1)"), std::string::npos) << out;
  EXPECT_NE(out.find("Primena ppc01000.zip (1/1)"), std::string::npos) << out;

  // The unknown code Z9 fails the whole command although line A1 is valid.
  ASSERT_EQ(Cli("order new --customer 1043 --term 15 --delivery 0 --remark 'Hitno' --line A1:2 --line Z9:1:5", &out),
            1);
  EXPECT_NE(out.find("goods code 'Z9'"), std::string::npos) << out;
  EXPECT_EQ(Cli("order new --customer 1043 --line A1:2 --line B2:1", &out), 1) << out;  // price 0 not confirmed
  EXPECT_NE(out.find("Cena je 0."), std::string::npos) << out;

  // The two refused commands leave index 1 free, so the first accepted order prints 1. A line
  // without a price takes the one from the goods table: A1:2 is stored at 10.
  ASSERT_EQ(Cli("order new --customer 1043 --line A1:2 --line A1:1:7.5 --line A1:3:1", &out), 0) << out;
  EXPECT_EQ(out, "1\n");
  ASSERT_EQ(Cli("order line 1 --set 1=A1:4:10", &out), 0) << out;
  EXPECT_EQ(out, "1\n");
  ASSERT_EQ(Cli("order line 1 --delete 3", &out), 0) << out;
  EXPECT_EQ(Cli("order line 1 --delete 9", &out), 1) << out;
  EXPECT_EQ(Cli("order line 1 --set x", &out), 2) << out;

  ASSERT_EQ(Cli("send 1", &out), 0) << out;
  EXPECT_NE(out.find("Narudžbina je uspešno poslata."), std::string::npos) << out;
  EXPECT_EQ(server.ReadFile("pub/orders/00700042.txt"),
            "            A1          4.000          10.00\r\n"
            "            A1          1.000           7.50\r\n");
  EXPECT_EQ(Cli("send 1", &out), 1) << out;  // the resend question is answered No
  EXPECT_NE(out.find("Poslati narudžbinu ponovo?\nBr. 42, 1043 Kupac\n-> Ne"), std::string::npos) << out;
  EXPECT_EQ(Cli("send 1 --yes", &out), 0) << out;
  EXPECT_EQ(Cli("send 5", &out), 1) << out;
  EXPECT_NE(out.find("Narudžbina nije poslata jer nije definisana!"), std::string::npos) << out;

  // Without --yes the order stays; the last call fails because the one before it has already
  // deleted the order.
  EXPECT_EQ(Cli("order delete 1", &out), 1) << out;
  EXPECT_EQ(Cli("order delete 1 --yes", &out), 0) << out;
  EXPECT_EQ(Cli("order delete 1 --yes", &out), 1) << out;

  struct stat st;
  ASSERT_EQ(stat(dir.File("Local.cfg").c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone, as
  // the local settings include the FTP password.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CliSyncTest, FtpTest) {
  std::string out;
  EXPECT_EQ(Cli("ftp-test", &out), 0) << out;
  EXPECT_EQ(out, "Uspelo je logovanje na FTP server.\nFolder baze podataka je pronađen.\nFolder narudžbina je "
                 "pronađen.\n");
  // A mistyped folder: the login succeeds and the report names the folder
  // that is not there.
  struct Case {
    const char16_t* dataFolder;
    const char16_t* orderFolder;
    const char* lines;
  } cases[] = {
      {u"dat", u"pub/orders", "Folder baze podataka ne postoji na serveru.\nFolder narudžbina je pronađen.\n"},
      {u"data", u"pub/ordres", "Folder baze podataka je pronađen.\nFolder narudžbina ne postoji na serveru.\n"},
  };
  // Both folders are set in each round, so the mistyped one of the round before does not carry
  // over. A missing folder still gives exit status 0, since the login succeeded.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    theCfg.Load();
    SetFieldText(theCfg.local.ftpDataFolder, c.dataFolder);
    SetFieldText(theCfg.local.ftpOrderFolder, c.orderFolder);
    theCfg.SaveLocal();
    EXPECT_EQ(Cli("ftp-test", &out), 0) << out;
    EXPECT_EQ(out, std::string("Uspelo je logovanje na FTP server.\n") + c.lines);
  }
  theCfg.Load();
  // The order folder is still mistyped from the last round, but the report has no folder lines: a
  // refused login ends the test before the folders are looked at.
  SetFieldText(theCfg.local.ftpPassword, u"kriva");
  theCfg.SaveLocal();
  EXPECT_EQ(Cli("ftp-test", &out), 1) << out;
  EXPECT_EQ(out,
            "FTP greška:\nNije uspelo logovanje na ftp server.\nServer je odbio prijavu: proverite korisnika i "
            "lozinku.\n");
  // Each test is a line of the sync log, with the address and never the
  // password.
  const std::string log = test::ReadFileBytes(dir.File("trelan.log"));
  EXPECT_NE(log.find("\tftp-test\tok\t127.0.0.1\n"), std::string::npos) << log;
  // The line breaks of the message become " / ", which keeps the log entry on one line.
  EXPECT_NE(log.find("\tftp-test\tfailed\t127.0.0.1\tFTP greška: / Nije uspelo logovanje na ftp server. / Server je "
                     "odbio prijavu: proverite korisnika i lozinku.\n"),
            std::string::npos)
      << log;
  // The check in Cli looks for the server's real password and would miss this wrong one.
  EXPECT_EQ(log.find("kriva"), std::string::npos);
}

}  // namespace
}  // namespace trelan
