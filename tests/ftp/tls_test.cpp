// FtpSession over explicit FTP over TLS ("ftpes://" addresses) against
// vsftpd and pyftpdlib that require it, with certificates of an authority
// the test makes with openssl.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ftp/FtpSession.h"
#include "platform/Text.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::FtpServer;
using test::U8;

MPath Server(const char16_t* text) { return MPath(text, MPath::kServerSeparator); }

template <typename F>
CFTPException Thrown(F f) {
  try {
    f();
  } catch (const CFTPException& e) {
    return e;
  }
  ADD_FAILURE() << "no CFTPException";
  return CFTPException(-1);
}

class FtpTlsTest : public ::testing::TestWithParam<FtpServer::Kind> {
protected:
  void SetUp() override {
    std::string missing = FtpServer::MissingTls(GetParam());
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::string why;
    certs_ = FtpServer::Certificates(&why);
    ASSERT_FALSE(certs_.empty()) << why;
    device_ = MPath(folder_.wpath());
  }

  // Starts the server with the certificate (a file of Certificates()), or
  // without TLS when it is empty.
  void Start(const std::string& certificate) {
    server_.tlsCertificate = certificate.empty() ? "" : certs_ + certificate;
    std::string why;
    ASSERT_TRUE(server_.Start(GetParam(), &why)) << why;
  }

  std::u16string TlsAddress() const { return u"ftpes://" + server_.address(); }

  void Connect(FtpSession& s, const std::u16string& address) {
    s.Connect(address, server_.user(), server_.password(), FtpSession::kLoginAttempts, server_.port());
  }

  test::ScriptedUi ui_;
  test::ScratchFolder folder_;
  FtpServer server_;
  std::string certs_;
  MPath device_{kPathSeparator};
};

TEST_P(FtpTlsTest, EncryptedSessionLogsInAfterTheHandshakeAndTransfersBothWays) {
  Start("good.pem");
  // A failure shows its report and what the server saw.
  try {
    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
    server_.AddFile("data/ppc01000.zip", bytes);
    test::WriteFileBytes(folder_.File("00700042.txt"), "O:   7\r\n");

    FtpSession s;
    s.SetTrustFile(Utf8ToWide(certs_ + "ca.pem"));
    Connect(s, TlsAddress());
    ASSERT_TRUE(s.IsConnected());
    std::vector<std::u16string> list;
    s.ListFolder(Server(u"data"), list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(U8(list[0]), "ppc01000.zip");
    s.GetFiles(device_, Server(u"data"), {u"ppc01000.zip"});
    EXPECT_EQ(test::ReadFileBytes(folder_.File("ppc01000.zip")), bytes);
    s.PutFiles(device_, Server(u"pub/orders"), {u"00700042.txt"});
    EXPECT_EQ(server_.ReadFile("pub/orders/00700042.txt"), "O:   7\r\n");

    // The first command asks for TLS; the user name and password travel only
    // inside it, and the data connections are protected.
    std::vector<std::string> commands = server_.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0], "AUTH TLS");
    EXPECT_EQ(server_.CommandCount("PBSZ"), 1);
    EXPECT_EQ(server_.CommandCount("PROT"), 1);
    EXPECT_NE(std::find(commands.begin(), commands.end(), "PROT P"), commands.end());
    EXPECT_EQ(server_.CommandCount("CCC"), 0);
    EXPECT_EQ(server_.ConnectionCount(), 1);
  } catch (const CFTPException& e) {
    ADD_FAILURE() << U8(e.ErrorMessage()) << "\n" << server_.LogText();
  }
}

TEST_P(FtpTlsTest, AddressWithoutTheSchemeIsRefusedByAServerThatRequiresTls) {
  Start("good.pem");
  FtpSession s;
  s.SetTrustFile(Utf8ToWide(certs_ + "ca.pem"));
  CFTPException e = Thrown([&] { Connect(s, server_.address()); });
  EXPECT_EQ(e.errorCode, CFTPException::loginFailed);
  // The server refuses the plain login as it refuses a wrong password.
  EXPECT_EQ(U8(e.ErrorMessage()),
            "FTP greška:\nNije uspelo logovanje na ftp server.\nServer je odbio prijavu: proverite korisnika i lozinku.");
  EXPECT_EQ(server_.CommandCount("AUTH"), 0);
  EXPECT_FALSE(s.IsConnected());
}

// Each failure of the encrypted set-up gives its cause as the last line, and
// neither the user name nor the password ever reaches the server.
TEST_P(FtpTlsTest, EveryFailedSetUpNamesItsCauseAndSendsNoCredentials) {
  struct Case {
    const char* certificate;  // the server's; empty: a plain server
    const char* trust;        // the device's trusted certificates
    int32_t cause;
    const char* lastLine;
  } cases[] = {
      {"foreign.pem", "ca.pem", CFTPException::certUntrusted,
       "Sertifikat servera nije od poverljivog izdavaoca: proverite FtpCa.pem u folderu programa."},
      {"good.pem", "other-ca.pem", CFTPException::certUntrusted,
       "Sertifikat servera nije od poverljivog izdavaoca: proverite FtpCa.pem u folderu programa."},
      // A trusted file that holds no certificate at all.
      {"good.pem", "server.key", CFTPException::certUntrusted,
       "Sertifikat servera nije od poverljivog izdavaoca: proverite FtpCa.pem u folderu programa."},
      {"wrong-name.pem", "ca.pem", CFTPException::certNameMismatch,
       "Sertifikat servera ne glasi na ovu adresu: upišite adresu iz sertifikata."},
      {"expired.pem", "ca.pem", CFTPException::certExpired,
       "Sertifikat servera je istekao ili još ne važi: proverite datum uređaja i sertifikat servera."},
      {"", "ca.pem", CFTPException::tlsUnavailable,
       "Server ne nudi šifrovanu vezu (TLS): proverite adresu ili podešavanje servera."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.certificate) + " trusting " + c.trust);
    Start(c.certificate);
    FtpSession s;
    s.SetTrustFile(Utf8ToWide(certs_ + c.trust));
    CFTPException e = Thrown([&] { Connect(s, TlsAddress()); });
    EXPECT_EQ(e.errorCode, CFTPException::loginFailed);
    EXPECT_EQ(e.cause, c.cause);
    EXPECT_EQ(U8(e.ErrorMessage()), std::string("FTP greška:\nNije uspelo logovanje na ftp server.\n") + c.lastLine);
    EXPECT_FALSE(s.IsConnected());
    EXPECT_EQ(server_.CommandCount("USER"), 0);
    EXPECT_EQ(server_.CommandCount("PASS"), 0);
    server_.Stop();
  }
}

TEST_P(FtpTlsTest, TrustsTheProgramFoldersFileAndOtherwiseTheSystemStore) {
  Start("good.pem");
  {
    // No FtpCa.pem: the system's store knows nothing of the test authority.
    FtpSession s;
    CFTPException e = Thrown([&] { Connect(s, TlsAddress()); });
    EXPECT_EQ(e.cause, CFTPException::certUntrusted);
  }
  std::filesystem::copy_file(certs_ + "ca.pem", folder_.File("FtpCa.pem"));
  FtpSession s;
  Connect(s, u"FTPES://" + server_.address());
  EXPECT_TRUE(s.IsConnected());
}

TEST_P(FtpTlsTest, ThePinnedServerCertificateAloneIsTrustedToo) {
  Start("good.pem");
  FtpSession s;
  s.SetTrustFile(Utf8ToWide(certs_ + "good.pem"));
  Connect(s, TlsAddress());
  EXPECT_TRUE(s.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpTlsTest,
                         ::testing::Values(FtpServer::Kind::vsftpd, FtpServer::Kind::pyftpdlib),
                         [](const auto& server) { return std::string(FtpServer::Name(server.param)); });

// A server that agrees to TLS and then never answers the handshake: the
// login gives up at the connect deadline as with a server that does not
// answer at all, and the user name never leaves the device.
TEST(FtpTlsStallTest, AHandshakeThatNeverEndsGivesUpAtTheConnectDeadline) {
  std::string missing = FtpServer::MissingTls(FtpServer::Kind::pyftpdlib);
  if (!missing.empty()) GTEST_SKIP() << missing;
  std::string why;
  const std::string certs = FtpServer::Certificates(&why);
  ASSERT_FALSE(certs.empty()) << why;
  test::ScriptedUi ui;
  FtpServer server;
  server.tlsCertificate = certs + "good.pem";
  server.stallTlsHandshake = true;
  ASSERT_TRUE(server.Start(FtpServer::Kind::pyftpdlib, &why)) << why;
  struct QuickConnect {
    FtpDeadlines before = FtpSession::Deadlines();
    QuickConnect() {
      FtpDeadlines quick = before;
      quick.connectSeconds = 1;
      FtpSession::SetDeadlines(quick);
    }
    ~QuickConnect() { FtpSession::SetDeadlines(before); }
  } quick;

  FtpSession s;
  s.SetTrustFile(Utf8ToWide(certs + "ca.pem"));
  CFTPException e = Thrown([&] {
    s.Connect(u"ftpes://" + server.address(), server.user(), server.password(), FtpSession::kLoginAttempts,
              server.port());
  });
  EXPECT_EQ(e.errorCode, CFTPException::loginFailed);
  EXPECT_EQ(e.reason, CFTPException::noAnswer);
  EXPECT_EQ(e.cause, CFTPException::noCause);
  EXPECT_EQ(U8(e.ErrorMessage()),
            "FTP greška:\nNije uspelo logovanje na ftp server.\nServer ne odgovara: proverite adresu, port i signal.");
  EXPECT_FALSE(s.IsConnected());
  EXPECT_EQ(server.CommandCount("AUTH"), 1);
  EXPECT_EQ(server.CommandCount("USER"), 0);
}

// A server that offers only TLS 1.0 and 1.1: the device, which asks for
// 1.2 at least, says so, and the user name never leaves it.
TEST(FtpTlsOldServerTest, AServerWithOnlyAnOutdatedTlsIsRefusedWithItsCause) {
  std::string missing = FtpServer::MissingTls(FtpServer::Kind::pyftpdlib);
  if (!missing.empty()) GTEST_SKIP() << missing;
  std::string why;
  const std::string certs = FtpServer::Certificates(&why);
  ASSERT_FALSE(certs.empty()) << why;
  test::ScriptedUi ui;
  FtpServer server;
  server.tlsCertificate = certs + "good.pem";
  server.oldTlsOnly = true;
  ASSERT_TRUE(server.Start(FtpServer::Kind::pyftpdlib, &why)) << why;
  FtpSession s;
  s.SetTrustFile(Utf8ToWide(certs + "ca.pem"));
  CFTPException e = Thrown([&] {
    s.Connect(u"ftpes://" + server.address(), server.user(), server.password(), FtpSession::kLoginAttempts,
              server.port());
  });
  EXPECT_EQ(e.errorCode, CFTPException::loginFailed);
  EXPECT_EQ(e.cause, CFTPException::tlsHandshakeFailed);
  EXPECT_EQ(U8(e.ErrorMessage()),
            "FTP greška:\nNije uspelo logovanje na ftp server.\n"
            "Šifrovana veza nije uspostavljena: server mora da nudi TLS 1.2 ili noviji.");
  EXPECT_EQ(server.CommandCount("AUTH"), 1);
  EXPECT_EQ(server.CommandCount("USER"), 0);
}

TEST(FtpTlsAddressTest, SchemeIsRecognisedInAnyCase) {
  EXPECT_TRUE(FtpSession::IsTlsAddress(u"ftpes://ftp.firma.rs"));
  EXPECT_TRUE(FtpSession::IsTlsAddress(u"FtpEs://ftp.firma.rs"));
  EXPECT_FALSE(FtpSession::IsTlsAddress(u"ftp.firma.rs"));
  EXPECT_FALSE(FtpSession::IsTlsAddress(u"ftps://ftp.firma.rs"));
  EXPECT_FALSE(FtpSession::IsTlsAddress(u"ftpes:/"));
  EXPECT_EQ(U8(FtpSession::PlainAddress(u"FTPES://10.0.0.5")), "10.0.0.5");
  EXPECT_EQ(U8(FtpSession::PlainAddress(u"10.0.0.5")), "10.0.0.5");
}

}  // namespace
}  // namespace trelan
