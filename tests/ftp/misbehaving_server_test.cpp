// FtpSession against servers that misbehave: one that never answers, one
// whose transfers stall or trickle, one that answers 226 and keeps nothing
// or only part of the file, one without SIZE; and the operator's cancel.
// The deadlines are made short here so that each case ends quickly; the
// defaults are the program's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

// Short deadlines for the lifetime of the object.
class ShortDeadlines {
public:
  explicit ShortDeadlines(FtpDeadlines d) : old_(FtpSession::Deadlines()) { FtpSession::SetDeadlines(d); }
  ~ShortDeadlines() { FtpSession::SetDeadlines(old_); }

private:
  FtpDeadlines old_;
};

FtpDeadlines Quick() {
  FtpDeadlines d;
  d.connectSeconds = 1;
  d.replySeconds = 2;
  d.stallSeconds = 1;
  d.graceSeconds = 1;
  return d;
}

// Answers "Otkaži" once it has been asked `after` times.
class CancellingUi : public test::ScriptedUi {
public:
  explicit CancellingUi(int after) : after_(after) {}
  bool CancelRequested() override { return ++asked_ > after_; }

private:
  int after_;
  int asked_ = 0;
};

class MisbehavingServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string missing = FtpServer::Missing(FtpServer::Kind::pyftpdlib);
    if (!missing.empty()) GTEST_SKIP() << missing;
    device_ = MPath(folder_.wpath());
  }

  void Start(const std::string& misbehave) {
    server_.misbehave = misbehave;
    std::string why;
    ASSERT_TRUE(server_.Start(FtpServer::Kind::pyftpdlib, &why)) << why;
  }

  void Connect(FtpSession& s) {
    s.Connect(server_.address(), server_.user(), server_.password(), FtpSession::kLoginAttempts, server_.port());
  }

  test::ScriptedUi ui_;
  test::ScratchFolder folder_;
  FtpServer server_;
  MPath device_{kPathSeparator};
};

// The server's 226 alone is no proof: the file counts as uploaded only when
// the server holds every byte (SIZE, or the listing where SIZE is unknown).
TEST_F(MisbehavingServerTest, AnUploadCountsOnlyWhenTheServerHoldsEveryByte) {
  const std::string bytes(300, 'x');
  struct Case {
    const char* misbehave;
    bool held;
  } cases[] = {
      {"", true},
      {"empty_first", false},
      {"cut_first", false},
      {"no_size", true},
      {"no_size,cut_first", false},
      {"no_size,empty_first", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.misbehave);
    Start(c.misbehave);
    test::WriteFileBytes(folder_.File("00700042.txt"), bytes);
    FtpSession s;
    Connect(s);
    if (c.held) {
      s.PutFiles(device_, Server(u"pub"), {u"00700042.txt"}, false);
    } else {
      CFTPException e = Thrown([&] { s.PutFiles(device_, Server(u"pub"), {u"00700042.txt"}, false); });
      EXPECT_EQ(e.errorCode, CFTPException::uploadFailed);
      EXPECT_EQ(e.reason, CFTPException::incomplete);
      EXPECT_EQ(U8(e.ErrorMessage()), "FTP greška:\n" + folder_.File("00700042.txt") +
                                          "\nNije uspeo upload.\nServer nije primio ceo fajl: pokušajte ponovo.");
      // The server may hold a part: the caller must keep the file's name.
      EXPECT_TRUE(s.UploadMayHaveArrived());
      // Sending again overwrites what the server kept.
      s.PutFiles(device_, Server(u"pub"), {u"00700042.txt"}, false);
    }
    EXPECT_EQ(server_.ReadFile("pub/00700042.txt"), bytes);
  }
}

TEST_F(MisbehavingServerTest, AnUploadGoesOnlyIntoAFolderThatExists) {
  Start("");
  test::WriteFileBytes(folder_.File("00700042.txt"), "O\r\n");
  FtpSession s;
  Connect(s);
  CFTPException e = Thrown([&] { s.PutFiles(device_, Server(u"pub/narudzbine"), {u"00700042.txt"}, false); });
  EXPECT_EQ(e.errorCode, CFTPException::uploadFailed);
  EXPECT_EQ(e.reason, CFTPException::folderMissing);
  EXPECT_FALSE(s.UploadMayHaveArrived());
  EXPECT_EQ(server_.CommandCount("MKD"), 0);
  EXPECT_FALSE(server_.Exists("pub/narudzbine"));
}

// Each way a transfer can hang ends with its reason at its deadline.
TEST_F(MisbehavingServerTest, SilentStalledAndTricklingServersEndAtTheirDeadlines) {
  ShortDeadlines quick(Quick());
  {
    test::SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    FtpSession s;
    CFTPException e = Thrown([&] { s.Connect(u"127.0.0.1", u"u", u"p", FtpSession::kLoginAttempts, silent.port()); });
    EXPECT_EQ(e.errorCode, CFTPException::loginFailed);
    EXPECT_EQ(U8(e.ErrorMessage()),
              "FTP greška:\nNije uspelo logovanje na ftp server.\nServer ne odgovara: proverite adresu, port i signal.");
  }
  // 20 kB at 200 bytes a second would take 100 s; with a floor rate of
  // 20 kB/s after the first second its deadline is 2 s. A server without
  // SIZE does not tell the size: the floor rate holds for the bytes that
  // have come so far.
  FtpDeadlines trickle = Quick();
  trickle.floorBytesPerSecond = 20000;
  for (const char* misbehave : {"stall", "trickle", "no_size,trickle"}) {
    SCOPED_TRACE(misbehave);
    ShortDeadlines d(std::string(misbehave) == "stall" ? Quick() : trickle);
    Start(misbehave);
    server_.AddFile("pub/ppc01000.zip", std::string(20000, 'z'));
    FtpSession s;
    Connect(s);
    CFTPException e = Thrown([&] { s.GetFiles(device_, Server(u"pub"), {u"ppc01000.zip"}); });
    EXPECT_EQ(e.errorCode, CFTPException::downloadFailed);
    EXPECT_EQ(e.reason, CFTPException::stalled);
    EXPECT_NE(U8(e.ErrorMessage()).find("\nVeza je prekinuta, prenos je zastao ili traje predugo"), std::string::npos);
    // Nothing of the cut transfer is left on the device.
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
  }
}

// "Otkaži" ends a login that waits and a transfer that waits, with the
// reason cancelled.
TEST_F(MisbehavingServerTest, CancelEndsTheWaitingStep) {
  {
    CancellingUi cancel(3);
    test::SilentServer silent;
    FtpSession s;
    CFTPException e = Thrown([&] { s.Connect(u"127.0.0.1", u"u", u"p", FtpSession::kLoginAttempts, silent.port()); });
    EXPECT_EQ(e.reason, CFTPException::cancelled);
    EXPECT_EQ(U8(e.ErrorMessage()), "FTP greška:\nNije uspelo logovanje na ftp server.\nPrenos je otkazan.");
    EXPECT_FALSE(s.IsConnected());
  }
  Start("stall");
  server_.AddFile("pub/ppc01000.zip", std::string(5000, 'z'));
  FtpSession s;
  Connect(s);
  CancellingUi cancel(5);
  CFTPException e = Thrown([&] { s.GetFiles(device_, Server(u"pub"), {u"ppc01000.zip"}); });
  EXPECT_EQ(e.reason, CFTPException::cancelled);
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

}  // namespace
}  // namespace trelan
