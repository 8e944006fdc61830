// Sending orders and fetching data over explicit FTP over TLS, against
// vsftpd and pyftpdlib that require it, with certificates of an authority the
// test makes with openssl; and what a failed encrypted set-up leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "data/CfgFiles.h"
#include "ftp/FtpException.h"
#include "sync/TrelanDoc.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"

namespace trelan {
namespace {

using test::FtpServer;
using test::U8;

constexpr const char* kLoginFailed = "FTP greška:\nNije uspelo logovanje na ftp server.";

// The text's lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
  out.push_back(text.substr(at));
  return out;
}

bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : Lines(text))
    if (l == line) return true;
  return false;
}

std::string CauseLine(int32_t cause) { return U8(CFTPException::CauseText(cause)); }

class TlsSyncTest : public ::testing::TestWithParam<FtpServer::Kind> {
protected:
  void SetUp() override {
    std::string missing = FtpServer::MissingTls(GetParam());
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::string why;
    certs = FtpServer::Certificates(&why);
    ASSERT_FALSE(certs.empty()) << why;
  }

  // The server with the certificate (a file of Certificates(); empty: a
  // plain server), and the device set up for it: the address asks for TLS,
  // the program folder trusts the test's authority, one order waits.
  void Start(const std::string& certificate) {
    server.tlsCertificate = certificate.empty() ? "" : certs + certificate;
    std::string why;
    ASSERT_TRUE(server.Start(GetParam(), &why)) << why;
    server.AddFolder("data");
    std::filesystem::copy_file(certs + "ca.pem", dir.File("FtpCa.pem"),
                               std::filesystem::copy_options::overwrite_existing);

    const std::string folder = U8(MFile::ProgramFolder());
    TrelanCfgRec central;
    central.orderFileLines = TrelanCfgRec::kOprCodeLine;
    test::WriteTrelanCfg(folder, central);
    LocalCfgRec& local = theCfg.local;
    local.oprCode = 7;
    SetFieldText(local.oprName, u"Ana");
    local.nextOrderNo = 42;
    test::UseServer(local, server);
    SetFieldText(local.ftpAddress, u"ftpes://" + server.address());
    SetFieldText(local.ftpOrderFolder, u"pub/orders");
    SetFieldText(local.ftpDataFolder, u"data");
    theCfg.SaveLocal();
    test::WriteRecordFile(folder + "RobaPc.dat", std::vector<RobaRec>{test::Roba("A1", "Prvi", 10)});
    test::WriteRecordFile(folder + "KupacPc.dat", std::vector<KupacRec>{test::Kupac(1043, "Kupac")});
    doc = std::make_unique<CTrelanDoc>(theCfg);
    doc->Roba().ApplyUpdates(true);
    doc->Kupac().ApplyUpdates(true);
    doc->SelectOrder(0);
    doc->SetCustomer(1043);
    doc->StoreLine("A1", 2, 10);
    doc->ClearLine();
    order = doc->GetCurrentOrderIndex();
  }

  // A base archive of series 1 that adds the customer 2001, and any other
  // entries.
  void PublishBase(std::vector<test::ZipEntry> more = {}) {
    more.push_back({"KupacPc.dat", test::RecordFileBytes(std::vector<KupacRec>{test::Kupac(1043, "Kupac"),
                                                                               test::Kupac(2001, "Novi")})});
    more.push_back({"RobaPc.dat", test::RecordFileBytes(std::vector<RobaRec>{test::Roba("B2", "Druga", 5)})});
    server.AddFile("data/ppc01000.zip", test::ZipBytes(more));
  }

  NardRec Header() {
    NardRec h;
    doc->Nard().ReadOrderHeader(order, &h);
    return h;
  }

  void SetAddress(const std::u16string& address) {
    SetFieldText(theCfg.local.ftpAddress, address);
    theCfg.SaveLocal();
  }

  test::ScratchFolder dir;
  test::ScriptedUi ui;
  FtpServer server;
  std::string certs;
  std::unique_ptr<CTrelanDoc> doc;
  int32_t order = 0;
};

TEST_P(TlsSyncTest, SendAndDownloadGoOverTheEncryptedConnection) {
  Start("good.pem");
  PublishBase();
  EXPECT_TRUE(doc->DownloadData()) << (ui.Texts().empty() ? "" : ui.Texts()[0]) << server.LogText();
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Preuzimanje podataka je uspešno završeno."});
  EXPECT_EQ(doc->Kupac().FindByCode(2001), 2);
  EXPECT_EQ(theCfg.local.updNext, 1);

  ui.shown.clear();
  ASSERT_TRUE(doc->SendOrder(order)) << (ui.Texts().empty() ? "" : ui.Texts()[0]) << server.LogText();
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Narudžbina je uspešno poslata."});
  EXPECT_EQ(server.ReadFile("pub/orders/00700042.txt"), "O:   7\r\n\r\n            A1          2.000\r\n");
  EXPECT_EQ(Header().number, 42);

  // Every session began with AUTH TLS and protected its data connections.
  std::vector<std::string> commands = server.Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0], "AUTH TLS");
  EXPECT_EQ(server.CommandCount("AUTH"), server.CommandCount("USER"));
  EXPECT_EQ(server.CommandCount("PROT"), server.CommandCount("USER"));
  EXPECT_EQ(server.CommandCount("CCC"), 0);
}

// The same server refuses a device whose address does not ask for TLS: proof
// that the encrypted sessions above really were encrypted.
TEST_P(TlsSyncTest, ADeviceWithoutTlsInItsSettingsIsRefused) {
  Start("good.pem");
  SetAddress(server.address());
  EXPECT_FALSE(doc->SendOrder(order));
  EXPECT_EQ(ui.Texts(),
            (std::vector<std::string>{std::string(kLoginFailed) + "\nServer je odbio prijavu: proverite korisnika i lozinku.",
                                      "Nije uspelo slanje narudžbine."}));
  EXPECT_EQ(Header().number, 0);
  EXPECT_FALSE(server.Exists("pub/orders/00700042.txt"));
  EXPECT_EQ(server.CommandCount("AUTH"), 0);
}

// A server that cannot be trusted, or that offers no TLS, gets neither the
// user name, the password nor an order, and the device stays as it was.
TEST_P(TlsSyncTest, AFailedEncryptedSetUpNamesItsCauseAndChangesNothing) {
  struct Case {
    const char* certificate;  // the server's; empty: a plain server
    int32_t cause;
  } cases[] = {
      {"foreign.pem", CFTPException::certUntrusted},
      {"wrong-name.pem", CFTPException::certNameMismatch},
      {"expired.pem", CFTPException::certExpired},
      {"", CFTPException::tlsUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.certificate);
    Start(c.certificate);
    PublishBase();
    const std::string localBefore = test::ReadFileBytes(dir.File("Local.cfg"));
    const NardRec headerBefore = Header();

    EXPECT_FALSE(doc->SendOrder(order));
    ASSERT_EQ(ui.Texts().size(), 2u);
    EXPECT_EQ(ui.Texts()[0].rfind(kLoginFailed, 0), 0u) << ui.Texts()[0];
    EXPECT_TRUE(HasLine(ui.Texts()[0], CauseLine(c.cause))) << ui.Texts()[0];
    EXPECT_EQ(ui.Texts()[1], "Nije uspelo slanje narudžbine.");
    EXPECT_EQ(Header(), headerBefore);
    EXPECT_FALSE(test::FileExists(dir.File("00700042.txt")));

    ui.shown.clear();
    EXPECT_FALSE(doc->DownloadData());
    ASSERT_EQ(ui.Texts().size(), 1u);
    EXPECT_TRUE(HasLine(ui.Texts()[0], CauseLine(c.cause))) << ui.Texts()[0];
    EXPECT_EQ(doc->Kupac().FindByCode(2001), 0);
    EXPECT_EQ(doc->Kupac().FindByCode(1043), 1);
    EXPECT_FALSE(test::FileExists(dir.File("ppc01000.zip")));

    EXPECT_EQ(test::ReadFileBytes(dir.File("Local.cfg")), localBefore);
    EXPECT_FALSE(server.Exists("pub/orders/00700042.txt"));
    EXPECT_EQ(server.CommandCount("USER"), 0);
    EXPECT_EQ(server.CommandCount("PASS"), 0);
    for (const std::string& t : ui.Texts()) EXPECT_EQ(t.find(server.passwordUtf8()), std::string::npos);

    ui.shown.clear();
    doc.reset();
    server.Stop();
  }
}

// The company moves its server to a certificate of another authority: the
// data archive brings the new "FtpCa.pem" while the old server is still
// trusted, and from then on the device trusts the new one.
TEST_P(TlsSyncTest, ADataArchiveBringsTheAuthoritiesToTrust) {
  Start("good.pem");
  const std::string both = test::ReadFileBytes(certs + "ca.pem") + test::ReadFileBytes(certs + "other-ca.pem");
  PublishBase({{"FtpCa.pem", both}});
  ASSERT_TRUE(doc->DownloadData()) << (ui.Texts().empty() ? "" : ui.Texts()[0]);
  EXPECT_EQ(test::ReadFileBytes(dir.File("FtpCa.pem")), both);

  FtpServer moved;
  moved.tlsCertificate = certs + "foreign.pem";
  std::string why;
  ASSERT_TRUE(moved.Start(GetParam(), &why)) << why;
  test::UseServer(theCfg.local, moved);
  SetAddress(u"ftpes://" + moved.address());
  ui.shown.clear();
  EXPECT_TRUE(doc->SendOrder(order)) << (ui.Texts().empty() ? "" : ui.Texts()[0]);
  EXPECT_TRUE(moved.Exists("pub/orders/00700042.txt"));
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsSyncTest,
                         ::testing::Values(FtpServer::Kind::vsftpd, FtpServer::Kind::pyftpdlib),
                         [](const auto& server) { return std::string(FtpServer::Name(server.param)); });

// trelan-cli sets the encrypted address, tests the login, downloads and sends
// with it, and names the cause of a certificate that does not verify.
class TlsCliTest : public ::testing::Test {
protected:
  void SetUp() override {
    cli = std::string(TRELAN_BINARY_DIR) + "/trelan-cli";
    if (!test::FileExists(cli)) GTEST_SKIP() << "trelan-cli is not built";
    std::string missing = FtpServer::MissingTls(FtpServer::Kind::vsftpd);
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::string why;
    certs = FtpServer::Certificates(&why);
    ASSERT_FALSE(certs.empty()) << why;
    server.tlsCertificate = certs + "good.pem";
    ASSERT_TRUE(server.Start(FtpServer::Kind::vsftpd, &why)) << why;
    server.AddFolder("data");

    TrelanCfgRec central;
    test::WriteTrelanCfg(dir.path(), central);
    LocalCfgRec& local = theCfg.local;
    local.oprCode = 7;
    SetFieldText(local.oprName, u"Ana");
    local.nextOrderNo = 42;
    test::UseServer(local, server);
    SetFieldText(local.ftpOrderFolder, u"pub/orders");
    SetFieldText(local.ftpDataFolder, u"data");
    theCfg.SaveLocal();
    test::WriteRecordFile(dir.File("RobaPc.dat"), std::vector<RobaRec>{test::Roba("A1", "Prvi", 10)});
    test::WriteRecordFile(dir.File("KupacPc.dat"), std::vector<KupacRec>{test::Kupac(1043, "Kupac")});
    server.AddFile("data/ppc01000.zip",
                   test::ZipBytes({{"KupacPc.dat", test::ReadFileBytes(dir.File("KupacPc.dat"))},
                                   {"RobaPc.dat", test::ReadFileBytes(dir.File("RobaPc.dat"))}}));
  }

  int Cli(const std::string& args, std::string* out) {
    int rc = test::RunCommand(cli + " --folder " + dir.path() + " " + args + " 2>&1", out);
    EXPECT_EQ(out->find(server.passwordUtf8()), std::string::npos) << *out;
    return rc;
  }

  test::ScratchFolder dir;
  test::ScriptedUi ui;
  FtpServer server;
  std::string certs;
  std::string cli;
};

TEST_F(TlsCliTest, ConfigSetAsksForTlsAndEveryServerCommandUsesIt) {
  std::string out;
  // Plain, as set up: the server wants TLS first.
  EXPECT_EQ(Cli("ftp-test", &out), 1) << out;
  EXPECT_EQ(out.rfind(std::string(kLoginFailed) + "\n", 0), 0u) << out;

  ASSERT_EQ(Cli("config set ftpAddress=ftpes://127.0.0.1", &out), 0) << out;
  ASSERT_EQ(Cli("config", &out), 0) << out;
  EXPECT_NE(out.find("ftpAddress=ftpes://127.0.0.1\n"), std::string::npos) << out;

  // No FtpCa.pem yet: the system's store does not know the test's authority,
  // and the server never sees the user name.
  const int users = server.CommandCount("USER");
  EXPECT_EQ(Cli("ftp-test", &out), 1) << out;
  EXPECT_TRUE(HasLine(out, CauseLine(CFTPException::certUntrusted))) << out;
  EXPECT_EQ(server.CommandCount("USER"), users);

  const int auths = server.CommandCount("AUTH");
  std::filesystem::copy_file(certs + "ca.pem", dir.File("FtpCa.pem"));
  EXPECT_EQ(Cli("ftp-test", &out), 0) << out;
  EXPECT_EQ(out.rfind("Uspelo je logovanje na FTP server.", 0), 0u) << out;
  ASSERT_EQ(Cli("download", &out), 0) << out;
  EXPECT_NE(out.find("Preuzimanje podataka je uspešno završeno."), std::string::npos) << out;
  ASSERT_EQ(Cli("order new --customer 1043 --line A1:2", &out), 0) << out;
  ASSERT_EQ(Cli("send 1", &out), 0) << out;
  EXPECT_NE(out.find("Narudžbina je uspešno poslata."), std::string::npos) << out;
  EXPECT_TRUE(server.Exists("pub/orders/00700042.txt"));
  // Each of the three logins went over an encrypted connection.
  EXPECT_EQ(server.CommandCount("AUTH") - auths, 3);
  EXPECT_EQ(server.CommandCount("USER") - users, 3);
}

}  // namespace
}  // namespace trelan
