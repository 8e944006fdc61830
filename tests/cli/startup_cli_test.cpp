// What trelan-cli loads at start: libcurl and its many libraries only for a
// command that opens an FTP session.
#include <gtest/gtest.h>

#include "ftp/CurlLibrary.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::ScratchFolder;

TEST(StartupCli, LibcurlIsLoadedOnlyByTheFirstFtpSession) {
  ScratchFolder dir{false};
  const std::string cli = std::string(TRELAN_BINARY_DIR) + "/trelan-cli --folder " + dir.path() + " ";
  // Nothing listens on port 1: the session loads the library, then fails to
  // log in.
  ASSERT_EQ(test::RunCommand(cli + "config set ftpAddress=127.0.0.1 ftpPort=1"), 0);
  const std::string opened = std::string("file=") + kCurlSoname + " ";
  struct Case {
    const char* args;
    bool curl;
  } cases[] = {{"config", false}, {"goods search x", false}, {"orders", false}, {"ftp-test", true}};
  for (const Case& c : cases) {
    // LD_DEBUG=files has the loader log every library it opens, at start and
    // later with dlopen.
    std::string log = dir.File("loader.txt");
    test::RunCommand("LD_DEBUG=files " + cli + c.args + " >/dev/null 2>" + log);
    std::string text = test::ReadFileBytes(log);
    ASSERT_NE(text.find("file=libc.so"), std::string::npos) << c.args << ": no loader log\n" << text;
    EXPECT_EQ(text.find(opened) != std::string::npos, c.curl) << c.args << "\n" << text;
  }
}

}  // namespace
}  // namespace trelan
